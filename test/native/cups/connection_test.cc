// The connection's bound, its words for what happened to it and its reading
// of a job's fate, against stand-ins on loopback that behave in one way
// each: nobody listening (refused), a server whose backlog is full
// (connecting never ends), one that accepts and never answers, one that
// takes a whole job and hangs up without an answer (the job may exist), one
// that hangs up in the middle of the document (nothing was accepted), one
// whose answer stalls midway for longer than a tick but less than the
// bound, one that closes an idle connection, one that closes a kept
// connection as the next request arrives, and a request interrupted from
// another thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spooler/cups/connection.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/requests.h"
#include "spooler/jobs.h"
#include "spooler/printers.h"
#include "spooler/spooler_target.h"
#include "test/native/seam_result.h"

namespace {

using brindlecot::ErrorCodeName;
using brindlecot::SpoolerError;
using brindlecot::SpoolerTarget;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A listening socket on a free loopback port.
class Listener {
 public:
  explicit Listener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, backlog);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    close(fd_);
    for (int fd : held_) close(fd);
  }
  int fd() const { return fd_; }
  int port() const { return port_; }
  // Connections that nobody accepts, to fill the backlog.
  void Fill(int count) {
    for (int i = 0; i < count; ++i) {
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(port_));
      connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
      held_.push_back(fd);
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> held_;
};

// How many of this machine's IPv4 connects to loopback `port` wait for the
// peer's SYN-ACK (SYN_SENT in /proc/net/tcp).
int ConnectsWaiting(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the header
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (remote.size() > 5 && remote.substr(remote.size() - 5) == wanted &&
        state == "02") {
      ++count;
    }
  }
  return count;
}

// A server that accepts each connection and gives it to `serve` on a
// thread of its own; the connection closes when `serve` returns.
class StandIn {
 public:
  template <typename Serve>
  explicit StandIn(Serve serve) : listener_(16) {
    thread_ = std::thread([this, serve] {
      for (;;) {
        int fd = accept(listener_.fd(), nullptr, nullptr);
        if (fd < 0 || stopping_) {
          if (fd >= 0) close(fd);
          return;
        }
        clients_.emplace_back([fd, serve] {
          serve(fd);
          close(fd);
        });
      }
    });
  }
  ~StandIn() {
    stopping_ = true;
    shutdown(listener_.fd(), SHUT_RDWR);
    thread_.join();
    for (std::thread& client : clients_) client.join();
  }
  int port() const { return listener_.port(); }

 private:
  Listener listener_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> clients_;
};

// Reads until `marker` has arrived (or the peer is gone); false when it
// never came. Gives up after `limit` bytes when that is not zero.
bool ReadUntil(int fd, const std::string& marker, size_t limit = 0) {
  std::string seen;
  char buffer[65536];
  size_t total = 0;
  for (;;) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    total += static_cast<size_t>(got);
    seen.append(buffer, static_cast<size_t>(got));
    if (seen.find(marker) != std::string::npos) return true;
    if (limit != 0 && total >= limit) return false;
    if (seen.size() > marker.size()) seen.erase(0, seen.size() - marker.size());
  }
}

void Say(int fd, const char* text) { send(fd, text, std::strlen(text), 0); }
void Say(int fd, const std::string& bytes) {
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Holds connections without a word (what they send is read and dropped)
// until the peer hangs up or Lift() lets them all go; counts those held.
class Stall {
 public:
  Stall() {
    if (pipe(lift_) != 0) lift_[0] = lift_[1] = -1;
  }
  ~Stall() {
    close(lift_[0]);
    close(lift_[1]);
  }
  void Hold(int fd) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++held_;
    }
    changed_.notify_all();
    pollfd fds[] = {{fd, POLLIN, 0}, {lift_[0], POLLIN, 0}};
    char buffer[65536];
    for (;;) {
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (recv(fd, buffer, sizeof buffer, 0) <= 0) return;
    }
  }
  int held() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  void AwaitHeld(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= count; });
  }
  // The pipe stays readable: every hold from now on ends at once.
  void Lift() {
    if (write(lift_[1], "x", 1) < 0) {
      close(lift_[1]);  // an end of file reads as well
      lift_[1] = -1;
    }
  }

 private:
  int lift_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
};

// Reads one request whose body has a Content-Length, saying "100 Continue"
// after its headers when asked to; false when the peer went first.
bool ReadRequest(int fd, bool goOn = false) {
  std::string seen;
  char buffer[4096];
  size_t end = std::string::npos;
  while ((end = seen.find("\r\n\r\n")) == std::string::npos) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<size_t>(got));
  }
  if (goOn) Say(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  size_t at = seen.find("Content-Length: ");
  size_t length =
      at == std::string::npos ? 0 : std::stoul(seen.substr(at + 16));
  while (seen.size() < end + 4 + length) {
    ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    seen.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

// One IPP attribute: its tag, name and value, as they go on the wire.
std::string Attribute(char tag, const std::string& name,
                      const std::string& value) {
  auto length = [](size_t n) {
    return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
  };
  return std::string(1, tag) + length(name.size()) + name +
         length(value.size()) + value;
}

// A successful answer describing the printer "receipts", idle, with a
// message of `pad` bytes (at most IPP's 32767) and as much again of its
// printer-info, to make it long; as HTTP, headers and body.
std::string PrinterAnswer(size_t pad = 0) {
  std::string body =
      std::string("\x02\x00\x00\x00\x00\x00\x00\x01", 8) + "\x01" +
      Attribute('\x47', "attributes-charset", "utf-8") +
      Attribute('\x48', "attributes-natural-language", "en") + "\x04" +
      Attribute('\x42', "printer-name", "receipts") +
      Attribute('\x23', "printer-state", std::string("\x00\x00\x00\x03", 4)) +
      Attribute('\x41', "printer-state-message", std::string(pad, 'x')) +
      Attribute('\x41', "printer-info", std::string(pad, 'y')) + "\x03";
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (brindlecot::LoadLibcups(nullptr) == nullptr) {
      GTEST_SKIP() << "libcups.so.2 is not installed";
    }
  }
  static SpoolerTarget Target(int port, uint32_t timeoutMs = 1500) {
    SpoolerTarget target;
    target.server = "127.0.0.1";
    target.port = port;
    target.encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    target.user = "till";
    target.timeoutMs = timeoutMs;
    return target;
  }
};

struct Timed {
  bool ok;
  SpoolerError error;
  Clock::duration took;
};

template <typename Call>
Timed Time(Call call) {
  Timed timed{};
  Clock::time_point start = Clock::now();
  timed.ok = call(&timed.error);
  timed.took = Clock::now() - start;
  return timed;
}

bool Describe(const SpoolerTarget& target, SpoolerError* error) {
  brindlecot::PrinterDetails details;
  return Answered(brindlecot::DescribePrinter(target, "receipts"), &details,
                  error);
}

std::vector<uint8_t> Job(size_t size) { return std::vector<uint8_t>(size, 7); }

bool Print(const SpoolerTarget& target, const std::vector<uint8_t>& job,
           SpoolerError* error) {
  uint32_t id = 0;
  return Answered(
      brindlecot::SubmitRawJob(target, "receipts", job.data(), job.size(),
                               brindlecot::JobOptions{}),
      &id, error);
}

// `call` to `target` twice, one after the other, while the same call
// bounded past every wait libcups has of its own (a stalled handshake's
// 10 s, say) is held by `stall`; then the stall is lifted, which ends that
// one. Calls that end by their bound both end while it still waits; calls
// that only a wait of libcups' ends would take that wait twice, and the
// first would have ended before the second.
struct Raced {
  Timed timed[2];
  bool firstStillWaited;
};

template <typename Call>
Raced WhileOneBoundedPastLibcupsWaits(Stall* stall, const SpoolerTarget& target,
                                      Call call) {
  SpoolerTarget past = target;
  past.timeoutMs = 60000;
  std::atomic<bool> pastEnded{false};
  int held = stall->held();
  std::thread first([&] {
    SpoolerError error;
    call(past, &error);
    pastEnded = true;
  });
  stall->AwaitHeld(held + 1);
  Raced raced{};
  for (Timed& timed : raced.timed) {
    timed = Time([&](SpoolerError* e) { return call(target, e); });
  }
  raced.firstStillWaited = !pastEnded;
  stall->Lift();
  first.join();
  return raced;
}

void ExpectEncryptionEndedByTheBound(const Raced& raced,
                                     const SpoolerTarget& target) {
  for (const Timed& timed : raced.timed) {
    EXPECT_STREQ(ErrorCodeName(timed.error.code), "ERR_TIMEOUT")
        << timed.error.message;
    EXPECT_EQ(timed.error.message,
              "Get-Printer-Attributes failed: the CUPS server 127.0.0.1:" +
                  std::to_string(target.port) +
                  " did not start encryption within " +
                  std::to_string(target.timeoutMs) + " ms");
    EXPECT_GE(timed.took, milliseconds(target.timeoutMs));
  }
  EXPECT_TRUE(raced.firstStillWaited)
      << "a call bounded past libcups' own waits ended before two bounded ones";
}

TEST_F(ConnectionTest, ConnectingToAServerThatNeverAcceptsEndsByTheBound) {
  Listener full(0);
  full.Fill(8);  // SYNs beyond the backlog are dropped: connect waits
  SpoolerTarget target = Target(full.port());
  Timed timed = Time([&](SpoolerError* e) { return Describe(target, e); });
  EXPECT_FALSE(timed.ok);
  EXPECT_STREQ(ErrorCodeName(timed.error.code), "ERR_TIMEOUT");
  EXPECT_EQ(timed.error.message,
            "Get-Printer-Attributes failed: the CUPS server 127.0.0.1:" +
                std::to_string(full.port()) + " did not answer within 1500 ms");
  EXPECT_GE(timed.took, milliseconds(target.timeoutMs));
}

TEST_F(ConnectionTest, AServerThatNeverAnswersEndsEachRequestByTheBound) {
  Stall stall;
  StandIn silent([&stall](int fd) {
    ReadUntil(fd, "\r\n\r\n");  // held once the client waits
    stall.Hold(fd);
  });
  SpoolerTarget target = Target(silent.port());
  std::vector<uint8_t> job = Job(4096);
  for (Timed timed : {
           Time([&](SpoolerError* e) { return Describe(target, e); }),
           Time([&](SpoolerError* e) { return Print(target, job, e); }),
       }) {
    EXPECT_FALSE(timed.ok);
    EXPECT_STREQ(ErrorCodeName(timed.error.code), "ERR_TIMEOUT");
    EXPECT_NE(timed.error.message.find(" did not answer within 1500 ms"),
              std::string::npos)
        << timed.error.message;
    EXPECT_GE(timed.took, milliseconds(target.timeoutMs));
  }
  // Encryption required: the upgrade's wait is bounded too, by this call's
  // own bound and not by any wait of libcups'.
  target.encryption = HTTP_ENCRYPTION_REQUIRED;
  ExpectEncryptionEndedByTheBound(
      WhileOneBoundedPastLibcupsWaits(&stall, target, Describe), target);
}

// Agrees to TLS, then never says a word of the handshake: gnutls would wait
// libcups' own 10 s, whatever the bound.
TEST_F(ConnectionTest, AHandshakeThatStallsEndsByTheBound) {
  Stall stall;
  StandIn stalling([&stall](int fd) {
    ReadUntil(fd, "\r\n\r\n");
    Say(fd,
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: TLS/1.2,HTTP/1.1\r\n"
        "Connection: Upgrade\r\nContent-Length: 0\r\n\r\n");
    stall.Hold(fd);
  });
  SpoolerTarget target = Target(stalling.port());
  target.encryption = HTTP_ENCRYPTION_REQUIRED;
  ExpectEncryptionEndedByTheBound(
      WhileOneBoundedPastLibcupsWaits(&stall, target, Describe), target);
}

// The whole job went out, its end included, and the server hung up without
// a word: it may have made the job, and the call says so.
TEST_F(ConnectionTest, AServerGoneAfterTheWholeJobMayHaveAcceptedIt) {
  StandIn taker([](int fd) { ReadRequest(fd, true); });
  std::vector<uint8_t> job = Job(256 * 1024);
  Timed timed = Time(
      [&](SpoolerError* e) { return Print(Target(taker.port()), job, e); });
  EXPECT_FALSE(timed.ok);
  EXPECT_STREQ(ErrorCodeName(timed.error.code), "ERR_TIMEOUT");
  EXPECT_EQ(timed.error.message,
            "Print-Job failed: the connection to the CUPS server 127.0.0.1:" +
                std::to_string(taker.port()) +
                " was lost after the whole document was sent: the job may "
                "have been accepted");
}

// Gone in the middle of the document: no job can exist, and the code is not
// the one that says it may.
TEST_F(ConnectionTest, AServerGoneMidDocumentAcceptedNothing) {
  StandIn quitter([](int fd) {
    ReadUntil(fd, "\r\n\r\n");
    Say(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    ReadUntil(fd, "never sent", 1 << 20);
    // Unread data makes the close a reset, as a server that died.
  });
  std::vector<uint8_t> job = Job(32 << 20);
  Timed timed = Time([&](SpoolerError* e) {
    return Print(Target(quitter.port(), 30000), job, e);
  });
  EXPECT_FALSE(timed.ok);
  EXPECT_STREQ(ErrorCodeName(timed.error.code), "ERR_JOB_FAILED")
      << timed.error.message;
  // The socket's word for it (a reset, a broken pipe) may follow.
  EXPECT_EQ(timed.error.message.rfind(
                "Print-Job failed: the connection to the CUPS server "
                "127.0.0.1:" +
                    std::to_string(quitter.port()) +
                    " was lost midway through the document",
                0),
            0u)
      << timed.error.message;
}

TEST_F(ConnectionTest, ARefusedConnectionSaysSo) {
  int port = 0;
  { port = Listener(1).port(); }  // closed again: nobody listens there
  SpoolerError error;
  EXPECT_FALSE(Describe(Target(port), &error));
  EXPECT_STREQ(ErrorCodeName(error.code), "ERR_SPOOLER_UNAVAILABLE");
  EXPECT_EQ(error.message,
            "Get-Printer-Attributes failed: the CUPS server 127.0.0.1:" +
                std::to_string(port) + " refused the connection");

  SpoolerTarget socket = Target(0);
  socket.server = "/nonexistent/brindlecot-test.sock";
  EXPECT_FALSE(Describe(socket, &error));
  EXPECT_STREQ(ErrorCodeName(error.code), "ERR_SPOOLER_UNAVAILABLE");
  EXPECT_EQ(error.message,
            "Get-Printer-Attributes failed: the CUPS server at "
            "/nonexistent/brindlecot-test.sock is not there (no such socket)");
}

// A server that stops midway through its answer, for longer than a wait's
// tick and less than the bound: the answer still arrives whole. libcups'
// own reader of an answer gives up after one tick without data.
TEST_F(ConnectionTest, AnAnswerThatStallsWithinTheBoundArrivesWhole) {
  const std::string answer = PrinterAnswer(30000);
  StandIn slow([&answer](int fd) {
    if (!ReadRequest(fd)) return;
    size_t half = answer.size() / 2;
    Say(fd, answer.substr(0, half));
    std::this_thread::sleep_for(milliseconds(700));
    Say(fd, answer.substr(half));
    ReadUntil(fd, "never sent");
  });
  brindlecot::PrinterDetails details;
  SpoolerError error;
  ASSERT_TRUE(
      Answered(brindlecot::DescribePrinter(Target(slow.port()), "receipts"),
               &details, &error))
      << error.message;
  EXPECT_EQ(details.name, "receipts");
  EXPECT_EQ(details.message, std::string(30000, 'x'));
}

// A connection held open across requests, as a long-lived owner holds it:
// one the server closed while idle is opened again, and a request waiting
// on a server that never answers ends at once when interrupted from another
// thread, until the owner resumes.
TEST_F(ConnectionTest, AHeldConnectionReconnectsAndCanBeInterrupted) {
  std::atomic<int> connections{0};
  StandIn once([&connections](int fd) {
    // The first connection answers once, then closes while idle; the next
    // answers once and then never again.
    int which = connections++;
    if (!ReadRequest(fd)) return;
    Say(fd, PrinterAnswer());
    if (which == 0) return;
    ReadUntil(fd, "never sent");
  });
  SpoolerTarget target = Target(once.port(), 30000);
  brindlecot::Connection connection(target);
  ASSERT_TRUE(connection.Start().ok());
  brindlecot::PrinterAddress printer = brindlecot::AddressOf("receipts");
  for (int i = 0; i < 2; ++i) {
    auto answer = brindlecot::AskPrinter(connection, printer, {"printer-name"});
    ASSERT_TRUE(answer.ok()) << answer.error().message;
    if (i == 0) std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(connections.load(), 2);

  std::thread interrupter([&] {
    std::this_thread::sleep_for(milliseconds(200));
    connection.Interrupt();
  });
  auto waited = brindlecot::AskPrinter(connection, printer, {"printer-name"});
  interrupter.join();
  ASSERT_FALSE(waited.ok());
  EXPECT_TRUE(connection.interrupted());
  EXPECT_STREQ(ErrorCodeName(waited.error().code), "ERR_SPOOLER_UNAVAILABLE");
  EXPECT_EQ(waited.error().message,
            "Get-Printer-Attributes failed: the request to the CUPS server "
            "127.0.0.1:" +
                std::to_string(once.port()) + " was interrupted");
  EXPECT_FALSE(
      brindlecot::AskPrinter(connection, printer, {"printer-name"}).ok());
  connection.Resume();
  auto again = brindlecot::AskPrinter(connection, printer, {"printer-name"});
  EXPECT_TRUE(again.ok()) << again.error().message;
}

// A kept connection that the server closes just as the next request
// arrives (its keep-alive ran out, it restarted): nothing showed it before
// the request left, and no answer came. A request that is safe to repeat
// goes once more, on a fresh connection; a job, a cancel or a new
// subscription never does, since the server may have acted on it.
TEST_F(ConnectionTest,
       AKeptConnectionClosedAsARequestArrivesRepeatsOnlyASafeOne) {
  using brindlecot::Connection;
  brindlecot::PrinterAddress printer = brindlecot::AddressOf("receipts");
  std::vector<uint8_t> job = Job(1024);
  struct Case {
    const char* what;
    std::function<brindlecot::Result<brindlecot::OwnedIpp>(Connection&)> send;
    bool freshAnswers;  // a fresh connection answers; else it closes too
    const char* code;   // none: answered
    int connections;
  } cases[] = {
      {"Get-Printer-Attributes",
       [&](Connection& c) {
         return brindlecot::AskPrinter(c, printer, {"printer-name"});
       },
       true, nullptr, 2},
      {"Get-Printer-Attributes, the fresh connection closed too",
       [&](Connection& c) {
         return brindlecot::AskPrinter(c, printer, {"printer-name"});
       },
       false, "ERR_SPOOLER_UNAVAILABLE", 2},
      {"Print-Job",
       [&](Connection& c) {
         return c.Exchange(
             brindlecot::NewPrinterRequest(c, printer, IPP_OP_PRINT_JOB),
             brindlecot::JobResource(c, printer), {job.data(), job.size()});
       },
       true, "ERR_TIMEOUT", 1},
      {"Cancel-Job",
       [&](Connection& c) {
         return brindlecot::Ask(
             c, brindlecot::NewPrinterRequest(c, printer, IPP_OP_CANCEL_JOB));
       },
       true, "ERR_SPOOLER_UNAVAILABLE", 1},
      {"Create-Printer-Subscriptions",
       [&](Connection& c) {
         return brindlecot::Ask(
             c, brindlecot::NewSubscribeRequest(c, printer, false, 60));
       },
       true, "ERR_SPOOLER_UNAVAILABLE", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> connections{0};
    StandIn closing([&](int fd) {
      // The kept connection answers once, then reads the next request whole
      // and closes.
      bool kept = connections++ == 0;
      if (kept && ReadRequest(fd)) Say(fd, PrinterAnswer());
      if (ReadRequest(fd, true) && !kept && c.freshAnswers) {
        Say(fd, PrinterAnswer());
      }
    });
    Connection connection(Target(closing.port()));
    ASSERT_TRUE(connection.Start().ok());
    ASSERT_TRUE(
        brindlecot::AskPrinter(connection, printer, {"printer-name"}).ok());
    auto answer = c.send(connection);
    if (c.code == nullptr) {
      EXPECT_TRUE(answer.ok()) << answer.error().message;
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_STREQ(ErrorCodeName(answer.error().code), c.code)
          << answer.error().message;
      EXPECT_NE(answer.error().message.find(" was lost"), std::string::npos)
          << answer.error().message;
    }
    connection.Close();
    EXPECT_EQ(connections.load(), c.connections);
  }
}

// Interrupt() ends a request wherever it waits, not only once it has sent:
// in a connect that the peer never completes, and in a TLS handshake that
// the peer never goes on with. Each call is bounded far past the test.
TEST_F(ConnectionTest, AnInterruptEndsAConnectOrHandshakeInFlight) {
  Listener full(0);
  full.Fill(8);  // SYNs beyond the backlog are dropped: connect waits
  Stall stall;
  StandIn stalling([&stall](int fd) {
    ReadUntil(fd, "\r\n\r\n");
    Say(fd,
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: TLS/1.2,HTTP/1.1\r\n"
        "Connection: Upgrade\r\nContent-Length: 0\r\n\r\n");
    stall.Hold(fd);
  });
  int waiting = ConnectsWaiting(full.port());
  struct Case {
    const char* what;
    int port;
    int encryption;
    std::function<void()> awaitInFlight;
  } cases[] = {
      {"a connect", full.port(), HTTP_ENCRYPTION_IF_REQUESTED,
       [&] {
         while (ConnectsWaiting(full.port()) <= waiting) {
           std::this_thread::yield();
         }
       }},
      {"a handshake", stalling.port(), HTTP_ENCRYPTION_REQUIRED,
       [&] { stall.AwaitHeld(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpoolerTarget target = Target(c.port, 600000);
    target.encryption = c.encryption;
    brindlecot::Connection connection(target);
    ASSERT_TRUE(connection.Start().ok());
    std::thread interrupter([&] {
      c.awaitInFlight();
      connection.Interrupt();
    });
    auto answer = brindlecot::AskPrinter(
        connection, brindlecot::AddressOf("receipts"), {"printer-name"});
    interrupter.join();
    ASSERT_FALSE(answer.ok());
    EXPECT_STREQ(ErrorCodeName(answer.error().code), "ERR_SPOOLER_UNAVAILABLE");
    EXPECT_EQ(answer.error().message,
              "Get-Printer-Attributes failed: the request to the CUPS server "
              "127.0.0.1:" +
                  std::to_string(c.port) + " was interrupted");
  }
  stall.Lift();
}

}  // namespace
