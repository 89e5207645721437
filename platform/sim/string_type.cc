// GetStringTypeW for CT_CTYPE1, as far as the space class goes: Unicode's
// space separators, line and paragraph separators, and the C0/Latin-1 spaces.
#include <windows.h>

#include "platform/sim/sim_state.h"

namespace {

// Set for every unit, space or not, so an entry is never zero: 'a' gives 0x0200 and a blank 0x0200
// | C1_SPACE.
constexpr WORD kDefined = 0x0200;

// U+200B, the zero width space, falls just past the 0x2000 to 0x200A range and does not count.
bool IsSpace(wchar_t u) {
  return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 ||
         u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 ||
         u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000;
}

}  // namespace

extern "C" BOOL GetStringTypeW(DWORD infoType, LPCWCH source, int sourceLength,
                               LPWORD charType) {
  if (auto code = spoolersim::detail::Enter("GetStringTypeW",
                                            spoolersim::detail::Api::kKernel)) {
    SetLastError(*code);
    return FALSE;
  }
  // The one negative length let through is -1; a smaller one would turn into a huge count in the
  // cast below.
  if (infoType != CT_CTYPE1 || source == nullptr || charType == nullptr ||
      sourceLength == 0 || sourceLength < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t n = 0;
  if (sourceLength == -1) {
    while (source[n] != 0) ++n;
    // The terminator is classified too, so L"ab" with -1 writes three entries and charType needs
    // room for them.
    ++n;
  } else {
    n = static_cast<size_t>(sourceLength);
  }
  for (size_t i = 0; i < n; ++i) {
    charType[i] =
        static_cast<WORD>(kDefined | (IsSpace(source[i]) ? C1_SPACE : 0));
  }
  return TRUE;
}
