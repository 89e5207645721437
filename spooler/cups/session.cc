#include "spooler/cups/session.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "spooler/cups/cups_error.h"

namespace brindlecot {
namespace {

using std::chrono::milliseconds;

// How often a wait asks whether anything moved. libcups' own fixed wait for
// "100 Continue" is a second, so finer ticks gain nothing there.
constexpr milliseconds kTick{250};
// gnutls' handshake runs under libcups' own 10 s floor, not the callback.
constexpr milliseconds kHandshakeFloor{10000};
// Bytes per write: the job streams, so its size has no limit of its own.
constexpr uint64_t kChunk = 64 * 1024;

// Where no session is current on a thread: never a prompt.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

// libcups words a write on a connection the server dropped as the errno it
// found, which is at times 0 ("Success"). `who`: "the CUPS server", or the
// printer of a URI.
void AssignLostConnection(const Libcups& cups, std::string* errorOut,
                          const char* call, const std::string& who) {
  AssignCupsError(cups, errorOut, call);
  const char* text = cups.cupsLastErrorString();
  if (text == nullptr || *text == '\0' ||
      std::strcmp(text, std::strerror(0)) == 0) {
    *errorOut = std::string(call) + " failed: connection to " + who + " lost";
  }
}

}  // namespace

Session::~Session() {
  Close();
  // The callback is the thread's: it must not outlive this session.
  if (cups_ != nullptr) cups_->cupsSetPasswordCB2(NoPassword, nullptr);
}

bool Session::Open(SpoolerError* error) {
  Close();
  cups_ = LoadLibcups(&error->message);
  if (cups_ == nullptr) {
    error->code = ErrorCode::kCupsMissing;
    return false;
  }
  UseTarget();
  // A printer of its own URI is the host to talk to; ipps: is TLS from the
  // first byte. The TLS upgrade that httpConnect2 would do has waits of its
  // own that no callback bounds: connect in the clear, bound the
  // connection, then ask.
  const bool direct = address_.direct();
  const std::string& host = direct ? address_.host : target_.server;
  int port = direct ? address_.port : target_.port;
  auto encryption = static_cast<http_encryption_t>(target_.encryption);
  if (direct && address_.tls) encryption = HTTP_ENCRYPTION_ALWAYS;
  bool upgrade = encryption == HTTP_ENCRYPTION_REQUIRED;
  Clock::time_point start = Clock::now();
  http_ = cups_->httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC,
                              upgrade ? HTTP_ENCRYPTION_NEVER : encryption, 1,
                              static_cast<int>(target_.timeoutMs), nullptr);
  if (http_ == nullptr) {
    const char* text = cups_->cupsLastErrorString();
    if (Clock::now() - start >= milliseconds(target_.timeoutMs) ||
        (text != nullptr && std::strcmp(text, std::strerror(ETIMEDOUT)) == 0)) {
      error->code = ErrorCode::kTimeout;
      error->message = "httpConnect2 failed: " + Peer() +
                       " did not answer within " +
                       std::to_string(target_.timeoutMs) + " ms";
    } else {
      AssignCupsError(*cups_, &error->message, "httpConnect2");
      if (direct) error->message += " (" + Peer() + ")";
      error->code = ErrorCode::kSpoolerUnavailable;
    }
    return false;
  }
  milliseconds tick =
      std::clamp(milliseconds(target_.timeoutMs / 4), milliseconds(1), kTick);
  cups_->httpSetTimeout(http_, std::chrono::duration<double>(tick).count(),
                        OnTick, const_cast<Session*>(this));
  return !upgrade || StartEncryption(error);
}

bool Session::StartEncryption(SpoolerError* error) {
  progress_ = Progress{Clock::now()};
  Clock::time_point start = Clock::now();
  milliseconds bound(target_.timeoutMs);
  // gnutls' handshake waits under libcups' own floor of 10 s, past any
  // callback: a watchdog ends it at the bound by shutting the socket.
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;
  bool cut = false;
  int fd = cups_->httpGetFd(http_);
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, bound, [&] { return started; })) {
      cut = true;
      shutdown(fd, SHUT_RDWR);
    }
  });
  int failed = cups_->httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED);
  {
    std::lock_guard<std::mutex> lock(mutex);
    started = true;
  }
  done.notify_one();
  watchdog.join();
  if (failed == 0 && !cut) return true;
  if (progress_.timedOut || cut ||
      Clock::now() - start >= std::min(bound, kHandshakeFloor)) {
    error->code = ErrorCode::kTimeout;
    error->message = "httpEncryption failed: " + Peer() +
                     " did not start encryption within " +
                     std::to_string(target_.timeoutMs) + " ms";
  } else {
    std::string said;
    AssignCupsError(*cups_, &said, "httpEncryption");
    error->code = ErrorCode::kEncryptionUnavailable;
    error->message = "httpEncryption failed: encryption is required, and " +
                     Peer() + " does not offer it (" +
                     said.substr(said.find(": ") + 2) + ")";
  }
  Close();
  return false;
}

void Session::Close() {
  if (http_ != nullptr) cups_->httpClose(http_);
  http_ = nullptr;
}

void Session::UseTarget() const {
  // Never the terminal, on whichever thread runs the call.
  cups_->cupsSetPasswordCB2(OnPassword, const_cast<Session*>(this));
  // Empty only when libcups could not be loaded on the script thread.
  if (target_.server.empty()) return;
  // A server given without a port keeps the thread's old one: set both.
  // Besides the connection, libcups compares them with a queue's own URI to
  // tell the server's queues from devices reached directly.
  cups_->cupsSetServer(target_.server.c_str());
  cups_->ippSetPort(target_.port);
  cups_->cupsSetEncryption(static_cast<http_encryption_t>(target_.encryption));
  cups_->cupsSetUser(target_.user.empty() ? nullptr : target_.user.c_str());
}

std::string Session::LostPeer() const {
  return address_.direct() ? Peer() : "the CUPS server";
}

std::string Session::Peer() const {
  if (address_.direct()) return "the printer " + address_.uri;
  if (!target_.server.empty() && target_.server[0] == '/') {
    return "the CUPS server at " + target_.server;
  }
  bool v6 = target_.server.find(':') != std::string::npos;
  return "the CUPS server " +
         (v6 ? "[" + target_.server + "]" : target_.server) + ":" +
         std::to_string(target_.port);
}

int Session::OnTick(http_t* http, void* data) {
  auto* session = static_cast<Session*>(data);
  Progress& progress = session->progress_;
  // What the server has taken is what was written less what the kernel
  // still holds unacknowledged: it grows while the upload moves, also while
  // every write has returned and the send buffer drains, and also between
  // two ticks in which the writes went on without waiting.
  int unacknowledged = 0;
  if (ioctl(session->cups_->httpGetFd(http), SIOCOUTQ, &unacknowledged) == 0) {
    int64_t acknowledged = progress.written - unacknowledged;
    if (acknowledged > progress.acknowledged) {
      progress.acknowledged = acknowledged;
      progress.last = Clock::now();
    }
  }
  if (Clock::now() - progress.last < milliseconds(session->target_.timeoutMs)) {
    return 1;
  }
  progress.timedOut = true;
  return 0;
}

const char* Session::OnPassword(const char*, http_t*, const char*, const char*,
                                void* data) {
  auto* session = static_cast<Session*>(data);
  if (session == nullptr) return nullptr;
  Credentials& credentials = session->credentials_;
  if (!session->target_.password) {
    credentials.askedInVain = true;
    return nullptr;
  }
  // Asked again for the same request: the server refused it.
  if (credentials.given) return nullptr;
  credentials.given = true;
  return session->target_.password->c_str();
}

void Session::Reset() const {
  // A reset, not a close: the kernel would go on sending what it holds of
  // the document after the call has returned.
  struct linger now = {1, 0};
  setsockopt(cups_->httpGetFd(http_), SOL_SOCKET, SO_LINGER, &now, sizeof now);
}

void Session::AssignNoAnswer(http_status_t status, const char* call,
                             bool documentSent, SpoolerError* error) const {
  std::string frame = std::string(call) + " failed: ";
  const std::string maybe =
      documentSent ? " after the whole document was sent: the job may have "
                     "been accepted"
                   : "";
  if (progress_.timedOut) {
    error->code = ErrorCode::kTimeout;
    error->message = frame + Peer() + " did not answer within " +
                     std::to_string(target_.timeoutMs) + " ms" + maybe;
  } else if (status == HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED ||
             status == HTTP_STATUS_UNAUTHORIZED) {
    // Canceled: the callback had nothing (more) to give. Unauthorized: the
    // credentials libcups found were refused once more.
    bool inVain = credentials_.askedInVain && !credentials_.given;
    error->code = inVain ? ErrorCode::kAuthRequired : ErrorCode::kAccessDenied;
    error->message = frame + Peer() +
                     (inVain ? " asks for the password of "
                             : " refused the credentials of ") +
                     target_.user;
  } else if (status >= HTTP_STATUS_MULTIPLE_CHOICES &&
             status != HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED &&
             // A reconnect that failed (a server restarting) reads as 503
             // with no IPP failure recorded: that is a lost connection.
             Failed(cups_->cupsLastError())) {
    AssignCupsFailure(*cups_, error, call);
  } else if (documentSent) {
    error->code = ErrorCode::kTimeout;
    error->message =
        frame + "the connection to " + Peer() + " was lost" + maybe;
  } else {
    AssignLostConnection(*cups_, &error->message, call, LostPeer());
    error->code = ErrorCode::kSpoolerUnavailable;
  }
}

OwnedIpp Session::Send(ipp_t* request, const std::string& resource,
                       const Exchange& exchange, SpoolerError* error) const {
  OwnedIpp owned(request, IppFree{cups_});
  const Libcups& cups = *cups_;
  credentials_ = Credentials{};
  bool withDocument = exchange.data != nullptr;
  for (int attempt = 0;; ++attempt) {
    progress_ = Progress{Clock::now()};
    http_status_t status = cups.cupsSendRequest(
        http_, request, resource.c_str(),
        withDocument ? CUPS_LENGTH_VARIABLE : cups.ippLength(request));
    if (status != HTTP_STATUS_CONTINUE && status != HTTP_STATUS_OK) {
      AssignNoAnswer(status, exchange.requestCall, false, error);
      if (withDocument) Reset();
      return nullptr;
    }
    for (uint64_t sent = 0; withDocument && sent < exchange.length;) {
      size_t chunk =
          static_cast<size_t>(std::min(kChunk, exchange.length - sent));
      status = cups.cupsWriteRequestData(
          http_, reinterpret_cast<const char*>(exchange.data) + sent, chunk);
      progress_.written += static_cast<int64_t>(chunk);
      if (status != HTTP_STATUS_CONTINUE) {
        AssignDocumentFailure(status, resource, exchange, error);
        Reset();
        return nullptr;
      }
      sent += chunk;
    }
    OwnedIpp response(cups.cupsGetResponse(http_, resource.c_str()),
                      IppFree{cups_});
    if (response != nullptr) return response;
    status = cups.httpGetStatus(http_);
    // libcups has set what the server asked for (credentials, or TLS) and
    // reconnected: the request goes once more, document and all.
    bool again = status == HTTP_STATUS_UNAUTHORIZED ||
                 status == HTTP_STATUS_UPGRADE_REQUIRED;
    if (again && attempt == 0 && !progress_.timedOut) continue;
    AssignNoAnswer(status, exchange.answerCall, withDocument, error);
    if (withDocument) Reset();
    return nullptr;
  }
}

void Session::AssignDocumentFailure(http_status_t status,
                                    const std::string& resource,
                                    const Exchange& exchange,
                                    SpoolerError* error) const {
  const Libcups& cups = *cups_;
  error->code = ErrorCode::kJobFailed;
  if (progress_.timedOut) {
    error->code = ErrorCode::kTimeout;
    error->message = std::string(exchange.documentCall) + " failed: " + Peer() +
                     " took no data for " + std::to_string(target_.timeoutMs) +
                     " ms";
    return;
  }
  // A server that refuses the document midway (a size limit, say) answers,
  // then closes the connection, and its answer says why. Which call reads
  // that answer depends on timing alone: the write itself, when the answer
  // is there as it returns, or else the read after it, once the write saw
  // only the close. Either way the reason reads as the answer's, so that
  // one refusal always gives one text.
  if (status >= HTTP_STATUS_MULTIPLE_CHOICES) {
    AssignCupsError(cups, &error->message, exchange.answerCall);
    return;
  }
  AssignLostConnection(cups, &error->message, exchange.documentCall,
                       LostPeer());
  // The close follows the answer, so a write that saw the close finds the
  // answer already waiting; a server that died gave none, and then the
  // connection reads as closed at once. Neither needs a wait.
  if (cups.httpWait(http_, 0)) {
    OwnedIpp late(cups.cupsGetResponse(http_, resource.c_str()),
                  IppFree{cups_});
    if (cups.httpGetStatus(http_) >= HTTP_STATUS_MULTIPLE_CHOICES &&
        cups.cupsLastError() != IPP_STATUS_ERROR_INTERNAL) {
      AssignCupsError(cups, &error->message, exchange.answerCall);
    }
  }
}

OwnedDest Session::NamedDest(const std::string& name,
                             SpoolerError* error) const {
  progress_ = Progress{Clock::now()};
  OwnedDest dest(cups_->cupsGetNamedDest(http_, name.c_str(), nullptr),
                 DestFree{cups_});
  if (dest == nullptr) {
    if (progress_.timedOut) {
      AssignNoAnswer(HTTP_STATUS_ERROR, "cupsGetNamedDest", false, error);
    } else {
      AssignCupsFailure(*cups_, error, "cupsGetNamedDest");
    }
  }
  return dest;
}

bool Session::HasQueue(SpoolerError* error) const {
  static const char* const kName[] = {"printer-name"};
  ipp_t* request = PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups_->ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                       "requested-attributes", 1, nullptr, kName);
  ipp_status_t status;
  OwnedIpp response =
      Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr && status == IPP_STATUS_ERROR_NOT_FOUND) {
    AssignCupsFailure(*cups_, error, "cupsGetNamedDest");
  }
  return response != nullptr;
}

void Session::OfferPassword() const {
  // Over a socket the server knows the peer; elsewhere without a password
  // there is nothing to offer.
  const std::string& host = address_.direct() ? address_.host : target_.server;
  if (!target_.password || host.empty() || host[0] == '/') return;
  std::string pair = target_.user + ":" + *target_.password;
  std::string encoded(pair.size() * 4 / 3 + 8, '\0');
  cups_->httpEncode64_2(&encoded[0], static_cast<int>(encoded.size()),
                        pair.data(), static_cast<int>(pair.size()));
  cups_->httpSetAuthString(http_, "Basic", encoded.c_str());
}

OwnedDest Session::DefaultDest(bool* none, SpoolerError* error) const {
  progress_ = Progress{Clock::now()};
  *none = false;
  OwnedDest dest(cups_->cupsGetNamedDest(http_, nullptr, nullptr),
                 DestFree{cups_});
  if (dest != nullptr) return dest;
  if (progress_.timedOut) {
    AssignNoAnswer(HTTP_STATUS_ERROR, "cupsGetNamedDest", false, error);
  } else if (cups_->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
    *none = true;
  } else {
    AssignCupsFailure(*cups_, error, "cupsGetNamedDest");
  }
  return nullptr;
}

ipp_t* Session::UserRequest(ipp_op_t operation) const {
  ipp_t* request = cups_->ippNewRequest(operation);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                      "requesting-user-name", nullptr, cups_->cupsUser());
  return request;
}

std::string Session::PrinterUri() const {
  if (address_.direct()) return address_.uri;
  char uri[HTTP_MAX_URI];
  cups_->httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr,
                          "localhost", cups_->ippPort(), "/printers/%s",
                          address_.queue.c_str());
  return uri;
}

std::string Session::JobResource() const {
  if (address_.direct()) return address_.resource;
  std::string uri = PrinterUri();
  return uri.substr(uri.find('/', std::strlen("ipp://")));
}

ipp_t* Session::PrinterRequest(ipp_op_t operation) const {
  ipp_t* request = cups_->ippNewRequest(operation);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                      nullptr, PrinterUri().c_str());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                      "requesting-user-name", nullptr, cups_->cupsUser());
  return request;
}

OwnedIpp Session::Ask(ipp_t* request, SpoolerError* error,
                      std::initializer_list<ipp_status_t> answers,
                      ipp_status_t* answered) const {
  if (answered != nullptr) *answered = IPP_STATUS_ERROR_INTERNAL;
  OwnedIpp response = Send(request, resource(), Exchange{}, error);
  if (response == nullptr) return nullptr;
  ipp_status_t status = cups_->ippGetStatusCode(response.get());
  if (answered != nullptr) *answered = status;
  if (!Failed(status)) return response;
  for (ipp_status_t answer : answers) {
    if (status == answer) return nullptr;
  }
  AssignCupsFailure(*cups_, error, "cupsDoRequest");
  return nullptr;
}

}  // namespace brindlecot
