#pragma once

namespace brindlecot {

// White space as the Windows C runtime's iswspace reports it, so that the
// system's texts are trimmed the same way whatever runtime we are built on.
bool IsWindowsWhiteSpace(wchar_t unit);

}  // namespace brindlecot
