#include "spooler/cups/connection.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <utility>

#include "spooler/cups/errors.h"

namespace brindlecot {
namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// How often a wait asks whether anything moved. libcups' own fixed wait for
// "100 Continue" is a second, so finer ticks gain nothing there.
constexpr milliseconds kTick{250};
// gnutls' handshake runs under libcups' own 10 s floor, not the callback.
constexpr milliseconds kHandshakeFloor{10000};
// Bytes per write: the job streams, so its size has no limit of its own.
constexpr uint64_t kChunk = 64 * 1024;
// Bytes per read of an answer. libcups' IPP reader asks for a few bytes at
// a time, each a system call and, bounded, a poll before it; the answer is
// read here in large pieces and parsed from them.
constexpr size_t kReadSize = 32 * 1024;

// Where no connection is current on a thread: never a prompt.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

std::string PeerName(const SpoolerTarget& target,
                     const PrinterAddress* printer) {
  if (printer != nullptr && printer->direct()) {
    return "the printer " + printer->uri;
  }
  if (!target.server.empty() && target.server[0] == '/') {
    return "the CUPS server at " + target.server;
  }
  bool v6 = target.server.find(':') != std::string::npos;
  return "the CUPS server " + (v6 ? "[" + target.server + "]" : target.server) +
         ":" + std::to_string(target.port);
}

// libcups' text for its last failure; its status' name where the text is
// empty or only errno 0's "Success".
std::string LastText(const Libcups& cups) {
  const char* text = cups.cupsLastErrorString();
  if (text == nullptr || *text == '\0' ||
      std::strcmp(text, std::strerror(0)) == 0) {
    return cups.ippErrorString(cups.cupsLastError());
  }
  return text;
}

// Why connecting failed, as the socket itself says: libcups reads every
// failure but a timeout as "Host is down". One attempt more, on the
// failure's path only. 0: it connects now; -1: the name is not known.
int ConnectError(const std::string& host, int port, milliseconds bound) {
  if (!host.empty() && host[0] == '/') {
    sockaddr_un address{};
    address.sun_family = AF_LOCAL;
    if (host.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, host.c_str(), host.size() + 1);
    int fd = socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int error =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            ? 0
            : errno;
    close(fd);
    return error;
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) !=
      0) {
    return -1;
  }
  int error = EHOSTDOWN;
  for (addrinfo* at = found; at != nullptr && error != 0; at = at->ai_next) {
    int fd =
        socket(at->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
      error = 0;
    } else if (errno != EINPROGRESS) {
      error = errno;
    } else {
      pollfd waiting{fd, POLLOUT, 0};
      int ready = poll(&waiting, 1, static_cast<int>(bound.count()));
      socklen_t size = sizeof error;
      if (ready <= 0) {
        error = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
      }
    }
    close(fd);
  }
  freeaddrinfo(found);
  return error;
}

// An answer's body, read in large pieces and handed to libcups' IPP parser
// as it asks. Each piece that arrives is progress: a long answer that keeps
// coming is never cut.
class AnswerReader {
 public:
  using Clock = std::chrono::steady_clock;
  AnswerReader(const Libcups& cups, http_t* http, Clock::time_point* moved)
      : cups_(cups), http_(http), moved_(moved) {}

  static ssize_t Read(void* reader, ipp_uchar_t* out, size_t wanted) {
    auto* self = static_cast<AnswerReader*>(reader);
    size_t given = 0;
    while (given < wanted) {
      if (self->start_ == self->end_) {
        ssize_t got =
            self->cups_.httpRead2(self->http_, self->buffer_.get(), kReadSize);
        if (got <= 0) break;
        *self->moved_ = Clock::now();
        self->start_ = 0;
        self->end_ = static_cast<size_t>(got);
      }
      size_t n = std::min(wanted - given, self->end_ - self->start_);
      std::memcpy(out + given, self->buffer_.get() + self->start_, n);
      given += n;
      self->start_ += n;
    }
    return given > 0 ? static_cast<ssize_t>(given) : -1;
  }

 private:
  const Libcups& cups_;
  http_t* http_;
  Clock::time_point* moved_;
  std::unique_ptr<char[]> buffer_{new char[kReadSize]};
  size_t start_ = 0;
  size_t end_ = 0;
};

// What a server may be asked twice with no harm: the queries, the events
// of a subscription from a sequence number on, its renewal, and its end (a
// second Cancel-Subscription finds none: the subscription is gone either
// way). Never a job, a cancel of one or a new subscription.
bool SafeToRepeat(ipp_op_t operation) {
  switch (operation) {
    case IPP_OP_GET_PRINTER_ATTRIBUTES:
    case IPP_OP_GET_JOB_ATTRIBUTES:
    case IPP_OP_GET_JOBS:
    case IPP_OP_CUPS_GET_PRINTERS:
    case IPP_OP_CUPS_GET_DEFAULT:
    case IPP_OP_GET_NOTIFICATIONS:
    case IPP_OP_RENEW_SUBSCRIPTION:
    case IPP_OP_CANCEL_SUBSCRIPTION:
      return true;
    default:
      return false;
  }
}

}  // namespace

struct Connection::Answer {
  OwnedIpp response;
  // The HTTP status; HTTP_STATUS_ERROR when no answer could be read.
  http_status_t status;
  // The server's status line arrived (what followed may not have).
  bool heard = false;
};

Connection::Connection(const SpoolerTarget& target)
    : target_(target),
      host_(target.server),
      port_(target.port),
      resource_("/"),
      peer_(PeerName(target, nullptr)) {}

Connection::Connection(const SpoolerTarget& target,
                       const PrinterAddress& printer)
    : Connection(target) {
  if (!printer.direct()) return;
  host_ = printer.host;
  port_ = printer.port;
  tls_ = printer.tls;
  resource_ = printer.resource;
  peer_ = PeerName(target, &printer);
}

Connection::~Connection() {
  Close();
  // The callback is the thread's: it must not outlive this connection.
  if (cups_ != nullptr) cups_->cupsSetPasswordCB2(NoPassword, nullptr);
}

Status Connection::Start() {
  std::string why;
  cups_ = LoadLibcups(&why);
  if (cups_ == nullptr) return SpoolerError{ErrorCode::kCupsMissing, why};
  // Never the terminal, on whichever thread runs the call. The user is the
  // one libcups' authentication names; nothing else of libcups' per-thread
  // choice is used, since every connection names its peer itself.
  cups_->cupsSetPasswordCB2(OnPassword, this);
  cups_->cupsSetUser(target_.user.empty() ? nullptr : target_.user.c_str());
  return Done{};
}

Status Connection::Connect(ipp_op_t operation) {
  const Libcups& cups = *cups_;
  // The TLS upgrade that httpConnect2 would do has waits of its own that no
  // callback bounds: connect in the clear, bound the connection, then ask.
  auto encryption = static_cast<http_encryption_t>(target_.encryption);
  if (tls_) encryption = HTTP_ENCRYPTION_ALWAYS;
  bool upgrade = encryption == HTTP_ENCRYPTION_REQUIRED;
  milliseconds bound(target_.timeoutMs);
  Clock::time_point start = Clock::now();
  http_t* http =
      cups.httpConnect2(host_.c_str(), port_, nullptr, AF_UNSPEC,
                        upgrade ? HTTP_ENCRYPTION_NEVER : encryption, 1,
                        static_cast<int>(target_.timeoutMs), &cancel_);
  if (http == nullptr && interrupted_) return Interrupted(operation);
  if (http == nullptr) {
    std::string said = LastText(cups);
    milliseconds took = duration_cast<milliseconds>(Clock::now() - start);
    if (took >= bound || said == std::strerror(ETIMEDOUT)) {
      return OperationFailed(cups, operation, ErrorCode::kTimeout,
                             peer_ + " did not answer within " +
                                 std::to_string(target_.timeoutMs) + " ms");
    }
    int error = ConnectError(host_, port_, std::max(bound - took, kTick));
    std::string what = error < 0 ? peer_ + " is not known (" + said + ")"
                       : error == 0
                           ? peer_ + " could not be reached (" + said + ")"
                           : SocketFate(error, peer_);
    return OperationFailed(cups, operation, CodeForSocketError(error), what);
  }
  Watch(http);
  if (upgrade) return StartEncryption(operation);
  return Done{};
}

void Connection::Watch(http_t* http) {
  http_ = http;
  milliseconds tick =
      std::clamp(milliseconds(target_.timeoutMs / 4), milliseconds(1), kTick);
  cups_->httpSetTimeout(http_, std::chrono::duration<double>(tick).count(),
                        OnTick, this);
  TrackSocket();
}

void Connection::TrackSocket() {
  // libcups reconnects on its own at times (credentials, a server's
  // "Connection: close"): Interrupt() must shut the socket in use.
  std::lock_guard<std::mutex> lock(socketMutex_);
  socket_ = cups_->httpGetFd(http_);
  if (interrupted_) shutdown(socket_, SHUT_RDWR);
}

Status Connection::StartEncryption(ipp_op_t operation) {
  const Libcups& cups = *cups_;
  milliseconds bound(target_.timeoutMs);
  progress_ = Progress{Clock::now(), bound};
  Clock::time_point start = Clock::now();
  // gnutls' handshake waits under libcups' own floor of 10 s, past any
  // callback: a watchdog ends it at the bound by shutting the socket.
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;
  bool cut = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, bound, [&] { return started; })) {
      cut = true;
      std::lock_guard<std::mutex> socket(socketMutex_);
      shutdown(socket_, SHUT_RDWR);
    }
  });
  int failed = cups.httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED);
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  done.notify_one();
  watchdog.join();
  if (failed == 0 && !cut) return Done{};
  SpoolerError error;
  // libcups reads every failed upgrade as "Encryption is not supported.",
  // also one whose connection was closed or reset before any answer (a
  // server gone behind a proxy that still takes the connection).
  int socketError = cups.httpError(http_);
  if (interrupted_) {
    error = Interrupted(operation);
  } else if (progress_.timedOut || cut ||
             Clock::now() - start >= std::min(bound, kHandshakeFloor)) {
    error = OperationFailed(cups, operation, ErrorCode::kTimeout,
                            peer_ + " did not start encryption within " +
                                std::to_string(target_.timeoutMs) + " ms");
  } else if (ConnectionEnded(socketError)) {
    error = OperationFailed(cups, operation, ErrorCode::kSpoolerUnavailable,
                            SocketFate(socketError, peer_));
  } else {
    error = OperationFailed(cups, operation, ErrorCode::kEncryptionUnavailable,
                            "encryption is required, and " + peer_ +
                                " does not offer it (" + LastText(cups) + ")");
  }
  Close();
  return error;
}

void Connection::Close() {
  if (http_ != nullptr) {
    {
      std::lock_guard<std::mutex> lock(socketMutex_);
      socket_ = -1;
    }
    cups_->httpClose(http_);
  }
  http_ = nullptr;
  used_ = false;
}

void Connection::Interrupt() {
  interrupted_ = true;
  std::lock_guard<std::mutex> lock(socketMutex_);
  // A connect in flight has no socket of ours yet: libcups polls this.
  __atomic_store_n(&cancel_, 1, __ATOMIC_RELAXED);
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

void Connection::Resume() {
  Close();
  interrupted_ = false;
  std::lock_guard<std::mutex> lock(socketMutex_);
  __atomic_store_n(&cancel_, 0, __ATOMIC_RELAXED);
}

bool Connection::PeerClosed() const {
  // Between two requests the server has nothing to say: anything to read
  // is the end of the connection (its keep-alive ran out, or it restarted).
  pollfd idle{socket_, POLLIN, 0};
  return poll(&idle, 1, 0) != 0;
}

int Connection::OnTick(http_t* http, void* data) {
  auto* self = static_cast<Connection*>(data);
  if (self->interrupted_) return 0;
  Progress& progress = self->progress_;
  // What the server has taken is what was written less what the kernel
  // still holds unacknowledged: it grows while the upload moves, also while
  // every write has returned and the send buffer drains, and also between
  // two ticks in which the writes went on without waiting.
  int unacknowledged = 0;
  if (ioctl(self->cups_->httpGetFd(http), SIOCOUTQ, &unacknowledged) == 0) {
    int64_t acknowledged = progress.written - unacknowledged;
    if (acknowledged > progress.acknowledged) {
      progress.acknowledged = acknowledged;
      progress.last = Clock::now();
    }
  }
  if (Clock::now() - progress.last < progress.bound) return 1;
  progress.timedOut = true;
  return 0;
}

const char* Connection::OnPassword(const char*, http_t*, const char*,
                                   const char*, void* data) {
  auto* self = static_cast<Connection*>(data);
  if (self == nullptr) return nullptr;
  Credentials& credentials = self->credentials_;
  if (!self->target_.password) {
    credentials.askedInVain = true;
    return nullptr;
  }
  // Asked again for the same request: the server refused it.
  if (credentials.given) return nullptr;
  credentials.given = true;
  return self->target_.password->c_str();
}

void Connection::OfferPassword() {
  // Over a socket the server knows the peer; elsewhere without a password
  // there is nothing to offer.
  if (!target_.password || host_.empty() || host_[0] == '/') return;
  std::string pair = target_.user + ":" + *target_.password;
  std::string encoded(pair.size() * 4 / 3 + 8, '\0');
  cups_->httpEncode64_2(&encoded[0], static_cast<int>(encoded.size()),
                        pair.data(), static_cast<int>(pair.size()));
  pendingAuth_ = std::move(encoded);
}

void Connection::Reset() {
  // A reset, not a close: the kernel would go on sending what it holds of
  // the document after the call has returned.
  struct linger now = {1, 0};
  setsockopt(socket_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

std::string Connection::Within() const {
  return std::to_string(progress_.bound.count()) + " ms";
}

Result<OwnedIpp> Connection::Exchange(ipp_t* request,
                                      const std::string& resource,
                                      Document document, uint32_t boundMs) {
  OwnedIpp owned(request, IppFree{cups_});
  const Libcups& cups = *cups_;
  ipp_op_t operation = cups.ippGetOperation(request);
  milliseconds bound(boundMs != 0 ? boundMs : target_.timeoutMs);
  if (interrupted_) {
    progress_ = Progress{Clock::now(), bound};
    return NoAnswer(operation, HTTP_STATUS_ERROR, false);
  }
  if (http_ != nullptr && used_ && PeerClosed()) Close();
  bool withDocument = document.data != nullptr;
  // A connection kept from an earlier request may have been closed by the
  // server just as this one left (its keep-alive ran out, it restarted or
  // reloaded), before anything showed it: a request that is safe to repeat
  // goes once more, on a fresh connection, when no answer came.
  bool kept = http_ != nullptr && !withDocument && SafeToRepeat(operation);
  std::string offered = std::move(pendingAuth_);
  pendingAuth_.clear();
  auto ready = [&]() -> Status {
    if (http_ == nullptr) {
      Status opened = Connect(operation);
      if (!opened.ok()) return opened;
    }
    if (!offered.empty()) {
      cups.httpSetAuthString(http_, "Basic", offered.c_str());
    }
    credentials_ = Credentials{};
    return Done{};
  };
  Status opened = ready();
  if (!opened.ok()) return opened.error();
  // Once each: the server asked for credentials or TLS, the kept
  // connection was gone.
  bool asked = false;
  auto lostUnanswered = [&](http_status_t status) {
    return kept && status == HTTP_STATUS_ERROR && !progress_.timedOut &&
           !interrupted_;
  };
  auto reopen = [&]() -> Status {
    kept = false;
    Close();
    return ready();
  };
  for (;;) {
    progress_ = Progress{Clock::now(), bound};
    // The whole body's length, the request's and the document's: no chunks
    // to frame, and no empty chunk at the end.
    http_status_t status =
        cups.cupsSendRequest(http_, request, resource.c_str(),
                             cups.ippLength(request) + document.length);
    TrackSocket();
    if (status != HTTP_STATUS_CONTINUE && status != HTTP_STATUS_OK) {
      if (lostUnanswered(status)) {
        if (Status again = reopen(); !again.ok()) return again.error();
        continue;
      }
      SpoolerError error = NoAnswer(operation, status, false);
      if (withDocument) Reset();
      Close();
      return error;
    }
    for (uint64_t sent = 0; withDocument && sent < document.length;) {
      size_t chunk =
          static_cast<size_t>(std::min(kChunk, document.length - sent));
      status = cups.cupsWriteRequestData(
          http_, reinterpret_cast<const char*>(document.data) + sent, chunk);
      progress_.written += static_cast<int64_t>(chunk);
      if (status != HTTP_STATUS_CONTINUE) {
        SpoolerError error = DocumentFailed(operation, status, resource);
        Reset();
        Close();
        return error;
      }
      sent += chunk;
    }
    Answer answer = ReadAnswer(resource);
    if (answer.response != nullptr) {
      used_ = true;
      return std::move(answer.response);
    }
    if (!answer.heard && lostUnanswered(answer.status)) {
      if (Status again = reopen(); !again.ok()) return again.error();
      continue;
    }
    // The server answered on this connection: it was not gone.
    kept = false;
    // libcups has set what the server asked for (credentials, or TLS) and
    // reconnected: the request goes once more, document and all.
    bool again = answer.status == HTTP_STATUS_UNAUTHORIZED ||
                 answer.status == HTTP_STATUS_UPGRADE_REQUIRED;
    if (again && !asked && !progress_.timedOut && !interrupted_) {
      asked = true;
      continue;
    }
    SpoolerError error = NoAnswer(operation, answer.status, withDocument);
    if (withDocument) Reset();
    Close();
    return error;
  }
}

Connection::Answer Connection::ReadAnswer(const std::string& resource) {
  const Libcups& cups = *cups_;
  Answer answer{OwnedIpp(nullptr, IppFree{cups_}), HTTP_STATUS_ERROR};
  http_state_t state = cups.httpGetState(http_);
  if (state != HTTP_STATE_POST_RECV && state != HTTP_STATE_POST_SEND) {
    return answer;
  }
  do {
    answer.status = cups.httpUpdate(http_);
  } while (answer.status == HTTP_STATUS_CONTINUE);
  answer.heard = answer.status != HTTP_STATUS_ERROR;
  if (answer.status == HTTP_STATUS_OK) {
    AnswerReader reader(cups, http_, &progress_.last);
    OwnedIpp response(cups.ippNew(), IppFree{cups_});
    ipp_state_t read;
    do {
      read = cups.ippReadIO(&reader, AnswerReader::Read, 1, nullptr,
                            response.get());
    } while (read != IPP_STATE_DATA && read != IPP_STATE_ERROR);
    if (read == IPP_STATE_DATA) {
      answer.response = std::move(response);
    } else {
      answer.status = HTTP_STATUS_ERROR;
    }
    return answer;
  }
  if (answer.status == HTTP_STATUS_ERROR) return answer;
  cups.httpFlush(http_);
  if (answer.status == HTTP_STATUS_UNAUTHORIZED) {
    // libcups finds what the server asks for (the password callback's, or
    // the local peer's own certificate) and reconnects for the next try.
    if (cups.cupsDoAuthentication(http_, "POST", resource.c_str()) != 0) {
      answer.status = HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED;
    } else if (cups.httpReconnect2(http_, static_cast<int>(target_.timeoutMs),
                                   &cancel_) != 0) {
      answer.status = HTTP_STATUS_ERROR;
    }
  } else if (answer.status == HTTP_STATUS_UPGRADE_REQUIRED) {
    if (cups.httpReconnect2(http_, static_cast<int>(target_.timeoutMs),
                            &cancel_) != 0 ||
        cups.httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED) != 0) {
      answer.status = HTTP_STATUS_ERROR;
    }
  } else {
    refused_ = true;
  }
  TrackSocket();
  return answer;
}

SpoolerError Connection::Interrupted(ipp_op_t operation) const {
  return OperationFailed(*cups_, operation, ErrorCode::kSpoolerUnavailable,
                         "the request to " + peer_ + " was interrupted");
}

SpoolerError Connection::NoAnswer(ipp_op_t operation, http_status_t status,
                                  bool documentSent) {
  const Libcups& cups = *cups_;
  bool refused = refused_;
  refused_ = false;
  const std::string maybe =
      documentSent ? " after the whole document was sent: the job may have "
                     "been accepted"
                   : "";
  if (interrupted_) return Interrupted(operation);
  if (progress_.timedOut) {
    return OperationFailed(
        cups, operation, ErrorCode::kTimeout,
        peer_ + " did not answer within " + Within() + maybe);
  }
  if (status == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED ||
      status == HTTP_STATUS_UNAUTHORIZED) {
    // Canceled: the callback had nothing (more) to give. Unauthorized: the
    // credentials libcups found were refused once more.
    bool inVain = credentials_.askedInVain && !credentials_.given;
    return OperationFailed(
        cups, operation,
        inVain ? ErrorCode::kAuthRequired : ErrorCode::kAccessDenied,
        peer_ +
            (inVain ? " asks for the password of "
                    : " refused the credentials of ") +
            target_.user);
  }
  // The server's own refusal; a reconnect of libcups' that failed (a server
  // restarting) also reads as 503, with no failure recorded: that is a lost
  // connection.
  if (status >= HTTP_STATUS_MULTIPLE_CHOICES &&
      (refused || Failed(cups.cupsLastError()))) {
    return HttpRefused(cups, operation, status);
  }
  if (documentSent) {
    return OperationFailed(cups, operation, ErrorCode::kTimeout,
                           "the connection to " + peer_ + " was lost" + maybe);
  }
  return OperationFailed(
      cups, operation, ErrorCode::kSpoolerUnavailable,
      SocketFate(http_ != nullptr ? cups.httpError(http_) : 0, peer_));
}

SpoolerError Connection::DocumentFailed(ipp_op_t operation,
                                        http_status_t status,
                                        const std::string& resource) {
  const Libcups& cups = *cups_;
  if (interrupted_ || progress_.timedOut) {
    SpoolerError error = NoAnswer(operation, status, false);
    if (progress_.timedOut) {
      error.message = std::string(cups.ippOpString(operation)) +
                      " failed: " + peer_ + " took no data for " + Within();
    }
    return error;
  }
  // A server that refuses the document midway (a size limit, say) answers,
  // then closes the connection, and its answer says why. Which call reads
  // that answer depends on timing alone: the write itself, when the answer
  // is there as it returns, or else the read after it, once the write saw
  // only the close. Either way the reason reads as the answer's, so that
  // one refusal always gives one text.
  if (status >= HTTP_STATUS_MULTIPLE_CHOICES) {
    return OperationFailed(cups, operation, ErrorCode::kJobFailed,
                           cups.httpStatus(status));
  }
  SpoolerError error = OperationFailed(
      cups, operation, ErrorCode::kJobFailed,
      SocketFate(cups.httpError(http_), peer_, " midway through the document"));
  // The close follows the answer, so a write that saw the close finds the
  // answer already waiting; a server that died gave none, and then the
  // connection reads as closed at once. Neither needs a wait.
  if (cups.httpWait(http_, 0)) {
    Answer late = ReadAnswer(resource);
    if (late.status >= HTTP_STATUS_MULTIPLE_CHOICES) {
      error.message = std::string(cups.ippOpString(operation)) +
                      " failed: " + cups.httpStatus(late.status);
    }
  }
  refused_ = false;
  return error;
}

}  // namespace brindlecot
