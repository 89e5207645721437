/*
 * Converts text between UTF-8 and UTF-16, calling the system twice each way: first to measure,
 * then to fill a string of that size. Utf8ToWide reports a refusal as an error, while WideToUtf8
 * gives an empty string.
 */
#include "spooler/windows/text_conversion.h"

namespace brindlecot {

Result<std::wstring> Utf8ToWide(const std::string& text, const char* what) {
  auto refused = [what] {
    return SpoolerError{
        ErrorCode::kInvalidArgument,
        std::string("Failed to convert ") + what + " to UTF-16"};
  };
  if (text.empty()) return std::wstring();
  // Source length -1: the system stops at the first zero byte and counts a
  // terminating zero unit, which is cut off below.
  int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (units < 1) return refused();
  std::wstring wide(static_cast<size_t>(units), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], units) < 1) {
    return refused();
  }
  // "abc" measures 4 units and is cut to 3; left in, the zero would count in size() and in
  // comparisons.
  wide.resize(static_cast<size_t>(units) - 1);
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0,
                                  nullptr, nullptr);
  if (bytes < 1) return std::string();
  std::string narrow(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], bytes,
                          nullptr, nullptr) < 1) {
    return std::string();
  }
  // Counted in bytes: U+20AC alone measures 4 and keeps 3.
  narrow.resize(static_cast<size_t>(bytes) - 1);
  return narrow;
}

std::string SpoolerText(LPCWSTR text) {
  // Null is tested first, as a std::wstring cannot be built from it.
  return text == nullptr ? std::string() : WideToUtf8(text);
}

}  // namespace brindlecot
