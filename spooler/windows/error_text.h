// Failure texts for Windows error codes.
#pragma once

#include <windows.h>

#include <string>

namespace brindlecot {

// The system's text for `code` with its trailing white space removed, or
// "Windows printer error <code>" when the system has none, when its text
// cannot be converted, and for 0, whose text reads as success.
std::string FormatWindowsError(DWORD code);

// Replaces *errorOut with "<context>: <text for code>". Does nothing, and
// asks the system nothing, when errorOut is null.
void AssignApiError(std::string* errorOut, const char* context, DWORD code);

}  // namespace brindlecot
