// Win32 error codes as the job functions report them.
#pragma once

#include <windows.h>

#include "spooler/spooler_error.h"

namespace brindlecot {

// The cause a Win32 error code names, in the words every platform shares.
ErrorCode ErrorCodeOf(DWORD code);

// "<context>: <the system's text for code>", with the cause `code` names.
SpoolerError ApiError(const char* context, DWORD code);
// The same text, with a cause the caller knows better (a failed write is a
// failed job, whatever the code).
SpoolerError ApiError(const char* context, DWORD code, ErrorCode cause);

}  // namespace brindlecot
