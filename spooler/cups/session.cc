#include "spooler/cups/session.h"

#include <sys/socket.h>

#include "spooler/cups/cups_error.h"

namespace brindlecot {

bool Session::Open(SpoolerError* error) {
  Close();
  cups_ = LoadLibcups(&error->message);
  if (cups_ == nullptr) {
    error->code = ErrorCode::kCupsMissing;
    return false;
  }
  UseTarget();
  // A printer of its own URI is the host to talk to; ipps: is TLS from the
  // first byte.
  const bool direct = address_.direct();
  const std::string& host = direct ? address_.host : target_.server;
  int port = direct ? address_.port : target_.port;
  auto encryption = static_cast<http_encryption_t>(target_.encryption);
  if (direct && address_.tls) encryption = HTTP_ENCRYPTION_ALWAYS;
  http_ =
      cups_->httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, encryption, 1,
                          static_cast<int>(target_.timeoutMs), nullptr);
  if (http_ == nullptr) {
    AssignCupsError(*cups_, &error->message, "httpConnect2");
    if (direct) error->message += " (" + Peer() + ")";
    error->code = ErrorCode::kSpoolerUnavailable;
    return false;
  }
  return true;
}

std::string Session::Peer() const {
  if (address_.direct()) return "the printer " + address_.uri;
  std::string server = "the CUPS server " + target_.server;
  if (!target_.server.empty() && target_.server[0] != '/') {
    server += ":" + std::to_string(target_.port);
  }
  return server;
}

void Session::Close() {
  if (http_ != nullptr) cups_->httpClose(http_);
  http_ = nullptr;
}

void Session::UseTarget() const {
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

OwnedDest Session::NamedDest(const std::string& name,
                             SpoolerError* error) const {
  OwnedDest dest(cups_->cupsGetNamedDest(http_, name.c_str(), nullptr),
                 DestFree{cups_});
  if (dest == nullptr) AssignCupsFailure(*cups_, error, "cupsGetNamedDest");
  return dest;
}

ipp_t* Session::UserRequest(ipp_op_t operation) const {
  ipp_t* request = cups_->ippNewRequest(operation);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                      "requesting-user-name", nullptr, cups_->cupsUser());
  return request;
}

ipp_t* Session::PrinterRequest(ipp_op_t operation) const {
  std::string uri = address_.uri;
  if (!address_.direct()) {
    char assembled[HTTP_MAX_URI];
    cups_->httpAssembleURIf(HTTP_URI_CODING_ALL, assembled, sizeof assembled,
                            "ipp", nullptr, "localhost", cups_->ippPort(),
                            "/printers/%s", address_.queue.c_str());
    uri = assembled;
  }
  ipp_t* request = cups_->ippNewRequest(operation);
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                      nullptr, uri.c_str());
  cups_->ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                      "requesting-user-name", nullptr, cups_->cupsUser());
  return request;
}

OwnedIpp Session::Ask(ipp_t* request, SpoolerError* error,
                      std::initializer_list<ipp_status_t> answers) const {
  OwnedIpp response(cups_->cupsDoRequest(http_, request, resource()),
                    IppFree{cups_});
  ipp_status_t status = cups_->cupsLastError();
  if (response != nullptr && !Failed(status)) return response;
  for (ipp_status_t answer : answers) {
    if (status == answer) return nullptr;
  }
  AssignCupsFailure(*cups_, error, "cupsDoRequest");
  // No answer at all: the connection failed under the request (a cupsd that
  // stops, say), which is a server out of reach as much as a refused connect.
  if (response == nullptr && error->code == ErrorCode::kSpoolerError) {
    error->code = ErrorCode::kSpoolerUnavailable;
  }
  return nullptr;
}

}  // namespace brindlecot
