// The watch's end against stand-ins on loopback that keep a request of its
// open: an IPP printer that answers all but Get-Notifications, which it
// holds as a printer application's long poll does, and a server that never
// answers at all. With a bound of ten minutes, a destructor that returns
// while they still hold has ended what was in flight.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "spooler/cups/libcups.h"
#include "spooler/watch.h"
#include "test/native/cups/watch_recorder.h"

namespace {

using brindlecot::PrinterWatch;
using brindlecot::SpoolerTarget;
using brindlecot::WatchRequest;
using watch_test::Kind;
using watch_test::Recorder;
using watch_test::WatchMode;

constexpr uint32_t kTenMinutesMs = 600000;

// IPP's encoding of what the stand-in says.
class IppWriter {
 public:
  IppWriter(int status, uint32_t requestId) {
    bytes_ = {2, 0, static_cast<char>(status >> 8), static_cast<char>(status)};
    for (int shift = 24; shift >= 0; shift -= 8) {
      bytes_ += static_cast<char>(requestId >> shift);
    }
    Group(0x01);
    Add(0x47, "attributes-charset", "utf-8");
    Add(0x48, "attributes-natural-language", "en");
  }
  void Group(char tag) { bytes_ += tag; }
  void Add(char tag, const std::string& name, const std::string& value) {
    bytes_ += tag;
    Length(name.size());
    bytes_ += name;
    Length(value.size());
    bytes_ += value;
  }
  void Integer(char tag, const std::string& name, int value) {
    std::string four;
    for (int shift = 24; shift >= 0; shift -= 8) {
      four += static_cast<char>(value >> shift);
    }
    Add(tag, name, four);
  }
  std::string Done() { return bytes_ + '\x03'; }

 private:
  void Length(size_t n) {
    bytes_ += static_cast<char>(n >> 8);
    bytes_ += static_cast<char>(n);
  }
  std::string bytes_;
};

constexpr int kGetJobs = 0x000A;
constexpr int kGetPrinterAttributes = 0x000B;
constexpr int kCreatePrinterSubscriptions = 0x0016;
constexpr int kCancelSubscription = 0x001B;
constexpr int kGetNotifications = 0x001C;

// A server on a free loopback port. `answering`: an IPP printer's least
// answers, with every Get-Notifications held until the watch lets go; else
// nothing is ever answered.
class StandIn {
 public:
  explicit StandIn(bool answering) : answering_(answering) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~StandIn() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
    for (std::thread& client : threads_) client.join();
    close(listener_);
  }

  int port() const { return port_; }
  std::string uri() const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print";
  }

  // Until the operation `op` (0: any) has come, from `from` on.
  size_t Await(int op, size_t from = 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = Recorder::kNone;
    changed_.wait_for(lock, watch_test::kGiveUp, [&] {
      for (size_t i = from; i < operations_.size(); ++i) {
        if (op == 0 || operations_[i] == op) {
          at = i;
          return true;
        }
      }
      return false;
    });
    return at;
  }
  std::vector<int> Operations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_;
  }

 private:
  void Accept() {
    for (;;) {
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0 || stopping_) {
        if (fd >= 0) close(fd);
        return;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      clients_.push_back(fd);
      threads_.emplace_back([this, fd] {
        Serve(fd);
        close(fd);
      });
    }
  }

  // Requests on one connection, one after another, until it closes.
  void Serve(int fd) {
    std::string seen;
    char buffer[65536];
    for (;;) {
      size_t end;
      while ((end = seen.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        seen.append(buffer, static_cast<size_t>(got));
      }
      std::string head = seen.substr(0, end + 4);
      seen.erase(0, end + 4);
      size_t length = 0;
      const char* field = strcasestr(head.c_str(), "\r\nContent-Length:");
      if (field != nullptr) length = std::strtoul(field + 17, nullptr, 10);
      if (strcasestr(head.c_str(), "\r\nExpect: 100-continue") != nullptr) {
        Send(fd, "HTTP/1.1 100 Continue\r\n\r\n");
      }
      while (seen.size() < length) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        seen.append(buffer, static_cast<size_t>(got));
      }
      std::string body = seen.substr(0, length);
      seen.erase(0, length);
      if (body.size() < 8) return;
      int op = (static_cast<unsigned char>(body[2]) << 8) |
               static_cast<unsigned char>(body[3]);
      uint32_t requestId = 0;
      for (int i = 4; i < 8; ++i) {
        requestId = (requestId << 8) | static_cast<unsigned char>(body[i]);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        operations_.push_back(op);
      }
      changed_.notify_all();
      if (!answering_ || op == kGetNotifications) {
        while (recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
        return;
      }
      IppWriter answer(0, requestId);
      if (op == kCreatePrinterSubscriptions) {
        answer.Group(0x06);
        answer.Integer(0x21, "notify-subscription-id", 7);
      } else if (op == kGetPrinterAttributes) {
        answer.Group(0x04);
        answer.Add(0x42, "printer-name", "stand-in");
        answer.Integer(0x23, "printer-state", 3);
        answer.Add(0x44, "printer-state-reasons", "none");
        answer.Add(0x22, "printer-is-accepting-jobs", "\x01");
        answer.Integer(0x21, "queued-job-count", 0);
      }
      std::string ipp = answer.Done();
      Send(fd,
           "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
           "Content-Length: " +
               std::to_string(ipp.size()) + "\r\n\r\n" + ipp);
    }
  }

  static void Send(int fd, const std::string& bytes) {
    send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  const bool answering_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<int> clients_;
  std::vector<std::thread> threads_;
  std::vector<int> operations_;
};

class WatchStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (brindlecot::LoadLibcups(nullptr) == nullptr) {
      GTEST_SKIP() << "libcups.so.2 is not installed";
    }
  }
  static std::unique_ptr<PrinterWatch> Watch(
      int port, std::optional<std::vector<std::string>> names,
      std::shared_ptr<Recorder> recorder) {
    SpoolerTarget target;
    target.server = "127.0.0.1";
    target.port = port;
    target.encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    target.user = "till";
    target.timeoutMs = kTenMinutesMs;
    WatchRequest request;
    request.names = names;
    if (names) request.printers = *names;
    auto started =
        brindlecot::StartPrinterWatch(target, std::move(request), recorder);
    EXPECT_TRUE(started.ok());
    return started.ok() ? std::move(started.value()) : nullptr;
  }
  // Destroys the watch on a thread of its own: true once that returned,
  // false if it still had not after half the watch's bound.
  static bool Destroyed(std::unique_ptr<PrinterWatch> watch) {
    auto destroyed = std::async(
        std::launch::async, [w = std::move(watch)]() mutable { w.reset(); });
    return destroyed.wait_for(std::chrono::milliseconds(kTenMinutesMs / 2)) ==
           std::future_status::ready;
  }
};

TEST_F(WatchStandInTest, DestroyedDuringALongPollItEndsItAndCancels) {
  StandIn printer(true);
  auto recorder = std::make_shared<Recorder>();
  auto watch =
      Watch(printer.port(), std::vector<std::string>{printer.uri()}, recorder);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->mode(), WatchMode::kLongPoll);
  size_t snapshot = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(snapshot, Recorder::kNone);
  EXPECT_EQ(recorder->At(0).printer.name, printer.uri());
  size_t poll = printer.Await(kGetNotifications);
  ASSERT_NE(poll, Recorder::kNone);

  ASSERT_TRUE(Destroyed(std::move(watch)));
  // The lease is not left to run out: the subscription is cancelled.
  std::vector<int> operations = printer.Operations();
  ASSERT_GT(operations.size(), poll + 1);
  EXPECT_EQ(operations.back(), kCancelSubscription);
  // What it asked first: the subscription, then the full read.
  ASSERT_GE(operations.size(), 3u);
  EXPECT_EQ(operations[0], kCreatePrinterSubscriptions);
  EXPECT_EQ(operations[1], kGetPrinterAttributes);
  EXPECT_EQ(operations[2], kGetJobs);
}

TEST_F(WatchStandInTest, DestroyedWhileItsFirstRequestGoesUnansweredItReturns) {
  StandIn silent(false);
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(silent.port(), std::nullopt, recorder);
  ASSERT_NE(watch, nullptr);
  ASSERT_NE(silent.Await(kCreatePrinterSubscriptions), Recorder::kNone);
  ASSERT_TRUE(Destroyed(std::move(watch)));
  // Nothing was made, so nothing is cancelled; and no word of trouble.
  EXPECT_EQ(silent.Operations(), std::vector<int>{kCreatePrinterSubscriptions});
  EXPECT_EQ(recorder->size(), 0u);
}

// Two watches of the same printer share its one subscription, and the
// joiner's full read comes from the first one's while the long poll holds.
TEST_F(WatchStandInTest, AJoinerDuringALongPollGetsItsReadAtOnce) {
  StandIn printer(true);
  auto first = std::make_shared<Recorder>();
  auto watch =
      Watch(printer.port(), std::vector<std::string>{printer.uri()}, first);
  ASSERT_NE(first->AwaitKind(0, Kind::kSnapshot, "the snapshot"),
            Recorder::kNone);
  size_t poll = printer.Await(kGetNotifications);
  ASSERT_NE(poll, Recorder::kNone);
  auto second = std::make_shared<Recorder>();
  auto joiner =
      Watch(printer.port(), std::vector<std::string>{printer.uri()}, second);
  size_t snapshot = second->AwaitKind(0, Kind::kSnapshot, "the joiner's read");
  ASSERT_NE(snapshot, Recorder::kNone);
  EXPECT_EQ(second->At(0).kind, Kind::kPrinter);
  EXPECT_EQ(second->At(0).printer.name, printer.uri());
  // The long poll is asked again; no second subscription, no second read.
  ASSERT_NE(printer.Await(kGetNotifications, poll + 1), Recorder::kNone);
  int subscriptions = 0, reads = 0;
  for (int op : printer.Operations()) {
    subscriptions += op == kCreatePrinterSubscriptions;
    reads += op == kGetPrinterAttributes;
  }
  EXPECT_EQ(subscriptions, 1);
  EXPECT_EQ(reads, 1);
  ASSERT_TRUE(Destroyed(std::move(watch)));
  EXPECT_NE(printer.Operations().back(), kCancelSubscription);
  ASSERT_TRUE(Destroyed(std::move(joiner)));
  EXPECT_EQ(printer.Operations().back(), kCancelSubscription);
}

// Two printers of their own URIs: a channel each, and one snapshot for the
// watch, once both have been read, naming both.
TEST_F(WatchStandInTest, PrintersOfTwoPlacesGiveOneSnapshotNamingBoth) {
  StandIn one(true), two(true);
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(one.port(), std::vector<std::string>{one.uri(), two.uri()},
                     recorder);
  size_t snapshot = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(snapshot, Recorder::kNone);
  std::vector<std::string> names = recorder->At(snapshot).names;
  std::sort(names.begin(), names.end());
  std::vector<std::string> both = {one.uri(), two.uri()};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(names, both);
  size_t printers = 0;
  for (const auto& seen : recorder->Seen(0, snapshot)) {
    EXPECT_EQ(seen.kind, Kind::kPrinter);
    printers += seen.kind == Kind::kPrinter;
  }
  EXPECT_EQ(printers, 2u);
  ASSERT_NE(one.Await(kGetNotifications), Recorder::kNone);
  ASSERT_NE(two.Await(kGetNotifications), Recorder::kNone);
  ASSERT_TRUE(Destroyed(std::move(watch)));
  EXPECT_EQ(one.Operations().back(), kCancelSubscription);
  EXPECT_EQ(two.Operations().back(), kCancelSubscription);
}

}  // namespace
