#include "spooler/windows/error_text.h"

#include <memory>

#include "spooler/windows/text_conversion.h"
#include "spooler/windows/white_space.h"

namespace brindlecot {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

}  // namespace

std::string FormatWindowsError(DWORD code) {
  // The system's text for 0 says that the operation succeeded, which no
  // reason for a failure may say; so does an empty text, by saying nothing.
  if (code != ERROR_SUCCESS) {
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER |
                        FORMAT_MESSAGE_IGNORE_INSERTS |
                        FORMAT_MESSAGE_FROM_SYSTEM;
    LPWSTR buffer = nullptr;
    DWORD count = FormatMessageW(flags, nullptr, code,
                                 MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    // Owned at once, so that a failed copy cannot leak the system's buffer.
    std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
    if (count != 0 && owned) {
      std::wstring text(owned.get(), count);
      owned.reset();
      while (!text.empty() && IsWindowsWhiteSpace(text.back())) {
        text.pop_back();
      }
      std::string converted = WideToUtf8(text);
      if (!converted.empty()) return converted;
    }
  }
  return "Windows printer error " + std::to_string(code);
}

void AssignApiError(std::string* errorOut, const char* context, DWORD code) {
  if (errorOut == nullptr) return;
  std::string text = FormatWindowsError(code);
  std::string composed(context);
  composed += ": ";
  composed += text;
  *errorOut = std::move(composed);
}

}  // namespace brindlecot
