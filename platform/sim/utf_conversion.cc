// CP_UTF8 conversions with flags 0, as Windows does them: ill-formed input is
// replaced by U+FFFD (one per maximal ill-formed subsequence), never refused;
// counts include the terminating zero when the source length is -1.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/sim/sim_state.h"

namespace {

using spoolersim::detail::Api;
using spoolersim::detail::Enter;

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point at s[i] and moves i past the bytes it used. The caller must ensure i < n,
// as the lead byte is read unchecked. At least that byte is consumed, on failure too, so a loop
// over the input always ends.
char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
  unsigned char lead = s[i++];
  if (lead < 0x80) return lead;
  int trail;
  char32_t cp;
  // Bounds for the next trail byte. Some leads below narrow them, which rejects overlong forms,
  // surrogates and values above U+10FFFF before anything is assembled.
  unsigned char lo = 0x80, hi = 0xBF;
  // Starts at 0xC2 because 0xC0 and 0xC1 could only encode values below 0x80, which would be
  // overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    // A stray trail byte or an impossible lead is used up alone, so each one yields its own
    // U+FFFD.
    return kReplacement;
  }
  // The narrowed bounds hold for the first trail byte only; the loop step widens them again. For
  // E2 82 AC, cp goes 0x02, 0x82, 0x20AC.
  for (int k = 0; k < trail; ++k, lo = 0x80, hi = 0xBF) {
    // The byte that does not fit stays unread and is decoded next as a lead: E2 82 41 gives
    // U+FFFD, then 'A'.
    if (i >= n || s[i] < lo || s[i] > hi) return kReplacement;
    cp = (cp << 6) | (s[i++] & 0x3F);
  }
  return cp;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // U+1F600 leaves 0xF600 here: the top bits 0x3D give 0xD83D, the low ten bits 0x200 give
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Encodes whatever it is given, surrogates included, so the caller has to replace those first.
// U+20AC comes out as E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool CheckCall(const char* function, UINT codePage, DWORD flags,
               const void* source, int sourceLength, int destinationSize) {
  // Runs ahead of the argument checks, so an error code from Enter wins over
  // ERROR_INVALID_PARAMETER.
  if (auto code = Enter(function, Api::kKernel)) {
    SetLastError(*code);
    return false;
  }
  if (codePage != CP_UTF8 || flags != 0 || source == nullptr ||
      sourceLength == 0 || sourceLength < -1 || destinationSize < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Stores `units` when there is room; returns the count, or 0 with the error.
template <typename Unit, typename Text>
int Deliver(const Text& converted, Unit* destination, int destinationSize) {
  // The count is returned as an int, so a longer result cannot be reported.
  if (converted.size() > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int count = static_cast<int>(converted.size());
  // Size 0 only asks for the count; the destination is not looked at and may be null.
  if (destinationSize == 0) return count;
  // Checked before the first write, so a buffer that is too small is left untouched rather than
  // partly filled.
  if (destination == nullptr || count > destinationSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    destination[i] = static_cast<Unit>(converted[static_cast<size_t>(i)]);
  }
  return count;
}

}  // namespace

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH source,
                                   int sourceLength, LPWSTR destination,
                                   int destinationSize) {
  if (!CheckCall("MultiByteToWideChar", codePage, flags, source, sourceLength,
                 destinationSize)) {
    return 0;
  }
  // With -1 the terminator is converted like any other byte and so counted: "abc" gives 4.
  size_t n = sourceLength == -1 ? std::strlen(source) + 1
                                : static_cast<size_t>(sourceLength);
  const auto* bytes = reinterpret_cast<const unsigned char*>(source);
  std::u16string units;
  // There is no step in the loop header because DecodeUtf8 itself advances i.
  for (size_t i = 0; i < n;) AppendUtf16(units, DecodeUtf8(bytes, n, i));
  return Deliver(units, destination, destinationSize);
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH source,
                                   int sourceLength, LPSTR destination,
                                   int destinationSize, LPCCH defaultChar,
                                   LPBOOL usedDefaultChar) {
  if (!CheckCall("WideCharToMultiByte", codePage, flags, source, sourceLength,
                 destinationSize)) {
    return 0;
  }
  if (defaultChar != nullptr || usedDefaultChar != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);  // not allowed with CP_UTF8
    return 0;
  }
  size_t n = 0;
  if (sourceLength == -1) {
    while (source[n] != 0) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(sourceLength);
  }
  std::string bytes;
  for (size_t i = 0; i < n; ++i) {
    char32_t unit = static_cast<char32_t>(source[i]);
    char32_t cp = unit;
    // A unit above 0xFFFF can occur only where wchar_t is wider than 16 bits; it is replaced, not
    // encoded. A low surrogate seen here has no high one before it, since a proper pair is
    // consumed together below.
    if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF)) {
      cp = kReplacement;
    } else if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Past the end, 0 stands in for the next unit, so a high surrogate in last place is treated
      // as unpaired.
      char32_t next = i + 1 < n ? static_cast<char32_t>(source[i + 1]) : 0;
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      } else {
        // Only the high half is used up; the unit after it is judged on its own in the next round.
        cp = kReplacement;
      }
    }
    AppendUtf8(bytes, cp);
  }
  return Deliver(bytes, destination, destinationSize);
}
