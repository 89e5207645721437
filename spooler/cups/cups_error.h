// Failure texts for libcups calls.
#pragma once

#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/spooler_error.h"

namespace brindlecot {

// IPP's successful statuses end with "OK, conflicting attributes".
inline bool Failed(ipp_status_t status) {
  return status > IPP_STATUS_OK_CONFLICTING;
}

// Replaces *errorOut with "<function> failed: <cupsLastErrorString()>", or
// with libcups' name for the last status when it left no text (or only the
// "Success" of errno 0), or with the status' number when even that reads as
// success. Call it right after the failed call: later calls replace the
// thread's last error. Does nothing when errorOut is null.
void AssignCupsError(const Libcups& cups, std::string* errorOut,
                     const char* function);

// The cause an IPP status names, for any request but a job lookup (where
// not-found means the job): no such queue, not accepting, access denied,
// server not reachable, a document format the printer does not take, else a
// refusal of the spooler.
ErrorCode CodeForStatus(ipp_status_t status);

// AssignCupsError's text, and the code of the last status.
void AssignCupsFailure(const Libcups& cups, SpoolerError* error,
                       const char* function);

}  // namespace brindlecot
