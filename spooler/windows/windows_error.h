// Win32 failures as the spooler's functions report them, in one place: the
// cause a code names, and the text "<call> failed: <the system's text>".
#pragma once

#include <windows.h>

#include <string>

#include "spooler/spooler_error.h"

namespace brindlecot {

// The cause a Win32 error code names, in the words every platform shares.
ErrorCode ErrorCodeOf(DWORD code);

// The system's text for `code` with its trailing white space removed, or
// "Windows printer error <code>" when the system has none, when its text
// cannot be converted, and for 0, whose text reads as success.
std::string FormatWindowsError(DWORD code);

// "<context>: <FormatWindowsError(code)>", with the cause `code` names.
SpoolerError ApiError(const char* context, DWORD code);
// The same text, with a cause the caller knows better (a failed write is a
// failed job, whatever the code).
SpoolerError ApiError(const char* context, DWORD code, ErrorCode cause);

}  // namespace brindlecot
