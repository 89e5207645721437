// How CUPS's answers and a connection's fate become the module's failures:
// the one place that maps IPP statuses, HTTP statuses and socket errors to
// an ErrorCode, and frames every text as "<IPP operation> failed: <what>".
#pragma once

#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/spooler_error.h"

namespace brindlecot {

// IPP's successful statuses end with "OK, conflicting attributes".
inline bool Failed(ipp_status_t status) {
  return status > IPP_STATUS_OK_CONFLICTING;
}

// The cause an IPP status names, for any request but a job lookup (where
// not-found means the job): no such queue, not accepting, access denied,
// server not reachable, a document format the printer does not take, else a
// refusal of the spooler.
ErrorCode CodeForStatus(ipp_status_t status);

// The cause an HTTP refusal of a request names, read as libcups reads it
// (404 not found, 403 forbidden, 5xx unavailable, ...).
ErrorCode CodeForHttpStatus(http_status_t status);

// The cause a socket error names: kTimeout for a wait that ran out, else
// kSpoolerUnavailable.
ErrorCode CodeForSocketError(int error);

// The peer closed or reset the connection: it is gone, whatever was asked.
bool ConnectionEnded(int error);

// "<operation> failed: <what>", with its code.
SpoolerError OperationFailed(const Libcups& cups, ipp_op_t operation,
                             ErrorCode code, const std::string& what);

// An answer whose IPP status failed: the server's status-message (else
// libcups' name for the status), and the status' code. A server that is
// full (server-error-too-many-jobs) says that a later try may succeed.
SpoolerError AnswerFailed(const Libcups& cups, ipp_op_t operation,
                          ipp_t* answer);

// An HTTP refusal: its reason phrase, and its code.
SpoolerError HttpRefused(const Libcups& cups, ipp_op_t operation,
                         http_status_t status);

// What a socket error says happened to the connection to `peer`: "PEER
// refused the connection", "there is no route to PEER", "the connection to
// PEER was lost<when> (reason)", ...
std::string SocketFate(int error, const std::string& peer,
                       const char* when = "");

}  // namespace brindlecot
