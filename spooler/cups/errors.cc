/*
 * Turns IPP statuses, HTTP statuses and errno values into an ErrorCode and a text. AnswerFailed
 * and HttpRefused each pick a code and a reason, then hand both to OperationFailed, which puts the
 * operation's name in front. Socket errors are split differently: CodeForSocketError gives the
 * code, ConnectionEnded tells whether the peer is gone, and SocketFate gives only the words.
 */
#include "spooler/cups/errors.h"

#include <cerrno>
#include <cstring>

namespace brindlecot {

ErrorCode CodeForStatus(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return ErrorCode::kPrinterNotFound;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return ErrorCode::kPrinterNotAccepting;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      return ErrorCode::kAccessDenied;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return ErrorCode::kSpoolerUnavailable;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      return ErrorCode::kFormatUnsupported;
    // Successful statuses land here too, so a caller checks for failure first.
    default:
      return ErrorCode::kSpoolerError;
  }
}

ErrorCode CodeForHttpStatus(http_status_t status) {
  // libcups' own reading of an HTTP refusal as an IPP status.
  switch (status) {
    case HTTP_STATUS_NOT_FOUND:
      return CodeForStatus(IPP_STATUS_ERROR_NOT_FOUND);
    case HTTP_STATUS_UNAUTHORIZED:
    case HTTP_STATUS_FORBIDDEN:
      return CodeForStatus(IPP_STATUS_ERROR_FORBIDDEN);
    // The server did answer these, so they are refusals and not an unreachable server. 501 and 505
    // are listed because the default would otherwise take them: 501 gives kSpoolerError, 503
    // kSpoolerUnavailable.
    case HTTP_STATUS_BAD_REQUEST:
    case HTTP_STATUS_REQUEST_TOO_LARGE:
    case HTTP_STATUS_NOT_IMPLEMENTED:
    case HTTP_STATUS_NOT_SUPPORTED:
    case HTTP_STATUS_UPGRADE_REQUIRED:
    case HTTP_STATUS_CUPS_PKI_ERROR:
    case HTTP_STATUS_CUPS_AUTHORIZATION_CANCELED:
      return ErrorCode::kSpoolerError;
    default:
      return ErrorCode::kSpoolerUnavailable;
  }
}

ErrorCode CodeForSocketError(int error) {
  // A socket with a timeout set reports a wait that ran out as EAGAIN or EWOULDBLOCK, not as
  // ETIMEDOUT.
  return error == ETIMEDOUT || error == EAGAIN || error == EWOULDBLOCK
             ? ErrorCode::kTimeout
             : ErrorCode::kSpoolerUnavailable;
}

bool ConnectionEnded(int error) {
  return error == ECONNRESET || error == EPIPE || error == ECONNABORTED ||
         error == ENOTCONN;
}

SpoolerError OperationFailed(const Libcups& cups, ipp_op_t operation,
                             ErrorCode code, const std::string& what) {
  return SpoolerError{
      code, std::string(cups.ippOpString(operation)) + " failed: " + what};
}

SpoolerError AnswerFailed(const Libcups& cups, ipp_op_t operation,
                          ipp_t* answer) {
  ipp_status_t status = cups.ippGetStatusCode(answer);
  ipp_attribute_t* said =
      cups.ippFindAttribute(answer, "status-message", IPP_TAG_TEXT);
  const char* text =
      said != nullptr ? cups.ippGetString(said, 0, nullptr) : nullptr;
  // The text is copied here, so the returned error outlives the answer it came from.
  std::string what =
      text != nullptr && *text != '\0' ? text : cups.ippErrorString(status);
  // Only the text tells that a retry may work: the code is still CodeForStatus' default,
  // kSpoolerError.
  if (status == IPP_STATUS_ERROR_TOO_MANY_JOBS) {
    what += " The server is full for now: the job can be sent again later.";
  }
  return OperationFailed(cups, operation, CodeForStatus(status), what);
}

SpoolerError HttpRefused(const Libcups& cups, ipp_op_t operation,
                         http_status_t status) {
  return OperationFailed(cups, operation, CodeForHttpStatus(status),
                         cups.httpStatus(status));
}

// `when` is appended as it stands, so it brings its own leading space, and only the texts for a
// lost connection use it.
std::string SocketFate(int error, const std::string& peer, const char* when) {
  switch (error) {
    case ECONNREFUSED:
      return peer + " refused the connection";
    case ENOENT:
      return peer + " is not there (no such socket)";
    case EHOSTUNREACH:
    case ENETUNREACH:
      return "there is no route to " + peer;
    case ETIMEDOUT:
      return peer + " did not answer";
    // No reason is added here: strerror(0) would read as a success.
    case 0:
    case EPIPE:
      return "the connection to " + peer + " was lost" + when;
    default:
      return "the connection to " + peer + " was lost" + when + " (" +
             std::strerror(error) + ")";
  }
}

}  // namespace brindlecot
