/*
 * Tests one UTF-16 unit for white space: fixed values below 0x100, the system's character types
 * above.
 */
#include "spooler/windows/white_space.h"

#include <windows.h>

namespace brindlecot {

bool IsWindowsWhiteSpace(wchar_t unit) {
  if (unit < 0x100) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 ||
           unit == 0xA0;
  }
  if (unit == 0xFFFF) return false;
  WORD type = 0;
  // A failed lookup counts as no white space.
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
  return (type & C1_SPACE) != 0;
}

}  // namespace brindlecot
