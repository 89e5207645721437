// libFuzzer target over the texts that cross between script, the module and
// the system: Utf8ToWide, WideToUtf8, FormatWindowsError and ApiError, with
// the simulator's message table (setMessage) and its conversion faults driven
// by the input. Built by scripts/fuzz.sh (-DBRINDLECOT_FUZZ=ON).
//
// Besides what the sanitizers catch, each input checks properties that hold
// for any text, without a second implementation of the code under test:
//   - Utf8ToWide succeeds (the system replaces what it cannot read) and gives
//     well-formed UTF-16 without zero units, empty exactly
//     when the input is empty up to its first zero byte; valid UTF-8 comes
//     back unchanged through WideToUtf8.
//   - WideToUtf8 gives valid UTF-8 without zero bytes; well-formed UTF-16
//     comes back unchanged through Utf8ToWide.
//   - FormatWindowsError gives the system text with only trailing white space
//     removed, or the numbered fallback when nothing else is left and for
//     the code 0, whose text reads as success; never an empty text.
//   - ApiError gives "<context>: <FormatWindowsError text>" and the cause the
//     code names.
//   - No system message buffer stays allocated.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/sim/sim_control.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"

namespace {

#define CHECK(condition)                                               \
  do {                                                                 \
    if (!(condition)) {                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
              #condition);                                             \
      abort();                                                         \
    }                                                                  \
  } while (0)

// Strict UTF-8 (no overlongs, surrogates or values above U+10FFFF): the
// code points, or nullopt if any byte sequence is ill-formed.
std::optional<std::u32string> DecodeUtf8(const std::string& bytes) {
  std::u32string out;
  for (size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    size_t extra = lead < 0x80                    ? 0
                   : lead >= 0xC2 && lead <= 0xDF ? 1
                   : lead >= 0xE0 && lead <= 0xEF ? 2
                   : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                  : 4;
    if (extra == 4 || i + extra >= bytes.size()) return std::nullopt;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const auto trail = static_cast<unsigned char>(bytes[i + k]);
      if ((trail & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (trail & 0x3F);
    }
    static const char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra] || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return std::nullopt;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

bool IsWellFormedUtf16(const std::wstring& units) {
  for (size_t i = 0; i < units.size(); ++i) {
    const auto u = static_cast<uint32_t>(units[i]);
    if (u > 0xFFFF || (u >= 0xDC00 && u <= 0xDFFF)) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == units.size()) return false;
      const auto next = static_cast<uint32_t>(units[++i]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
    }
  }
  return true;
}

// Unicode's White_Space code points, which is what the Windows runtime's
// iswspace reports (U+0085 and U+00A0 included).
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string Prefix(const std::string& s) { return s.substr(0, s.find('\0')); }
std::wstring Prefix(const std::wstring& s) {
  return s.substr(0, s.find(L'\0'));
}

// UTF-16 units from the input, biased toward what matters here: surrogates,
// white space of every kind, and plain letters.
std::wstring ConsumeUnits(FuzzedDataProvider& in, size_t most, bool allowZero) {
  static const uint16_t kInteresting[] = {
      0x09,   0x0A,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x200A,
      0x200B, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF, 0xD800, 0xDBFF,
      0xDC00, 0xDFFF, 0xFFFD, 0xFFFF, 'a',    'Z',    '.',    0xFC};
  std::wstring units;
  size_t n = in.ConsumeIntegralInRange<size_t>(0, most);
  for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
    uint16_t u;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        u = in.PickValueInArray(kInteresting);
        break;
      case 1:
        u = in.ConsumeIntegralInRange<uint16_t>(0x20, 0x7E);
        break;
      default:
        u = in.ConsumeIntegral<uint16_t>();
    }
    if (u == 0 && !allowZero) u = 0x20;
    units.push_back(static_cast<wchar_t>(u));
  }
  return units;
}

void CheckUtf8ToWide(const std::string& bytes) {
  brindlecot::Result<std::wstring> converted =
      brindlecot::Utf8ToWide(bytes, "printer name");
  CHECK(converted.ok());
  const std::wstring& wide = converted.value();
  const std::string prefix = Prefix(bytes);
  CHECK(wide.empty() == prefix.empty());
  CHECK(wide.find(L'\0') == std::wstring::npos);
  CHECK(IsWellFormedUtf16(wide));
  std::string back = brindlecot::WideToUtf8(wide);
  CHECK(DecodeUtf8(back).has_value());
  if (DecodeUtf8(prefix)) {
    CHECK(back == prefix);
  }
}

void CheckWideToUtf8(const std::wstring& wide) {
  std::string narrow = brindlecot::WideToUtf8(wide);
  const std::wstring prefix = Prefix(wide);
  CHECK(narrow.empty() == prefix.empty());
  CHECK(narrow.find('\0') == std::string::npos);
  CHECK(DecodeUtf8(narrow).has_value());
  if (IsWellFormedUtf16(prefix)) {
    brindlecot::Result<std::wstring> back =
        brindlecot::Utf8ToWide(narrow, "printer name");
    CHECK(back.ok() && back.value() == prefix);
  }
}

// `message`: the text the system has for `code`; nullopt when it has none.
void CheckFormat(DWORD code, const std::optional<std::wstring>& message) {
  std::string text = brindlecot::FormatWindowsError(code);
  CHECK(spoolersim::OpenMessageBuffers() == 0);
  const std::string fallback = "Windows printer error " + std::to_string(code);
  std::string full = message ? brindlecot::WideToUtf8(*message) : "";
  auto points = DecodeUtf8(full);
  CHECK(points.has_value());
  size_t kept = points->size();
  while (kept > 0 && IsWhiteSpace((*points)[kept - 1])) --kept;
  if (kept == 0 || code == ERROR_SUCCESS) {
    CHECK(text == fallback);
    return;
  }
  // What is left is the text up to its trailing white space.
  CHECK(full.compare(0, text.size(), text) == 0);
  auto left = DecodeUtf8(text);
  CHECK(left && left->size() == kept);
  CHECK(!IsWhiteSpace(left->back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  spoolersim::Reset();

  // The conversions, both ways, on any bytes and any units.
  CheckUtf8ToWide(in.ConsumeRandomLengthString(512));
  CheckWideToUtf8(ConsumeUnits(in, 256, true));

  // The system's message table: a few codes get texts from the input (or
  // none), then one of them, or a default one, is formatted.
  // Codes of the default table, one it lacks, and any code.
  const DWORD defaults[] = {5, 6, 8, 87, 112, 1801, 1804, 3003, 9999};
  DWORD code = in.PickValueInArray(defaults);
  std::optional<std::wstring> message;
  bool overridden = false;
  for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    DWORD set = in.ConsumeBool() ? in.PickValueInArray(defaults)
                                 : in.ConsumeIntegral<DWORD>();
    std::optional<std::wstring> text;
    // Real system texts have no zero unit inside; an empty text is "none".
    if (in.ConsumeIntegralInRange<int>(0, 4) != 0)
      text = ConsumeUnits(in, 300, false);
    spoolersim::SetMessage(set, text);
    code = set;
    message = text;
    overridden = true;
  }
  if (overridden) {
    CheckFormat(code, message);
  } else {
    std::string text = brindlecot::FormatWindowsError(code);
    CHECK(!text.empty() &&
          !IsWhiteSpace(static_cast<unsigned char>(text.back())));
    CHECK(spoolersim::OpenMessageBuffers() == 0);
  }

  std::string context = in.ConsumeRandomLengthString(64);
  brindlecot::SpoolerError composed =
      brindlecot::ApiError(context.c_str(), code);
  CHECK(composed.message == std::string(context.c_str()) + ": " +
                                brindlecot::FormatWindowsError(code));
  CHECK(composed.code == brindlecot::ErrorCodeOf(code));
  CHECK(spoolersim::OpenMessageBuffers() == 0);

  // A conversion the system refuses, somewhere in formatting a text: never a
  // leaked buffer, and never a crash.
  if (in.ConsumeBool()) {
    spoolersim::SetMessage(code, ConsumeUnits(in, 64, false));
    spoolersim::FailNext("WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION,
                         in.ConsumeIntegralInRange<unsigned>(0, 1));
    if (in.ConsumeBool()) {
      spoolersim::FailNext("GetStringTypeW", ERROR_INVALID_PARAMETER);
    }
    std::string text = brindlecot::FormatWindowsError(code);
    CHECK(spoolersim::OpenMessageBuffers() == 0);
    CHECK(!text.empty());
  }
  return 0;
}
