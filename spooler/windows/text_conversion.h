// UTF-8 <-> UTF-16 for what crosses between script and the spooler.
#pragma once

#include <string>

namespace brindlecot {

// Reads `text` up to its first zero byte. Malformed UTF-8 becomes U+FFFD, as
// the system converts it. Throws std::runtime_error when the system refuses.
std::wstring Utf8ToWide(const std::string& text);

// Returns the empty string when the system refuses the conversion.
std::string WideToUtf8(const std::wstring& text);

}  // namespace brindlecot
