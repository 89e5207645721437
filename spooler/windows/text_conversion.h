// UTF-8 <-> UTF-16 for what crosses between script and the spooler.
#pragma once

#include <windows.h>

#include <string>

#include "spooler/result.h"

namespace brindlecot {

// Reads `text` up to its first zero byte. Malformed UTF-8 becomes U+FFFD, as
// the system converts it. When the system refuses: kInvalidArgument, "Failed
// to convert <what> to UTF-16".
Result<std::wstring> Utf8ToWide(const std::string& text, const char* what);

// Returns the empty string when the system refuses the conversion.
std::string WideToUtf8(const std::wstring& text);

// A string the spooler left in one of its records, as UTF-8; null reads as
// empty.
std::string SpoolerText(LPCWSTR text);

}  // namespace brindlecot
