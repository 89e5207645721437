#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace brindlecot {

// One word per PRINTER_STATUS_* bit set in `status`, in bit order: the
// constant's name after the prefix, in lower case with hyphens
// ("paper-out"). A printer set to work offline reads as "offline", once.
std::vector<std::string> StatusWords(DWORD status, DWORD attributes);

}  // namespace brindlecot
