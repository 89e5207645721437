#include "spooler/windows/windows_error.h"

#include <memory>

#include "spooler/windows/text_conversion.h"

namespace brindlecot {
namespace {

struct LocalFreeDeleter {
  void operator()(wchar_t* text) const { LocalFree(text); }
};

// White space as the Windows C runtime's iswspace reports it, so that the
// system's texts are trimmed the same way whatever runtime we are built on.
bool IsWindowsWhiteSpace(wchar_t unit) {
  if (unit < 0x100) {
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x85 ||
           unit == 0xA0;
  }
  if (unit == 0xFFFF) return false;
  WORD type = 0;
  if (!GetStringTypeW(CT_CTYPE1, &unit, 1, &type)) return false;
  return (type & C1_SPACE) != 0;
}

}  // namespace

ErrorCode ErrorCodeOf(DWORD code) {
  switch (code) {
    case ERROR_INVALID_PRINTER_NAME:
    case ERROR_PRINTER_NOT_FOUND:
      return ErrorCode::kPrinterNotFound;
    case ERROR_PRINTER_DELETED:  // pending deletion: it takes no new jobs
    case ERROR_PRINTQ_FULL:
      return ErrorCode::kPrinterNotAccepting;
    case ERROR_ACCESS_DENIED:
      return ErrorCode::kAccessDenied;
    // The spooler service is stopped, or its RPC endpoint cannot be reached.
    case RPC_S_INVALID_ENDPOINT_FORMAT:
    case RPC_S_SERVER_UNAVAILABLE:
    case RPC_S_CALL_FAILED:
    case RPC_S_CALL_FAILED_DNE:
      return ErrorCode::kSpoolerUnavailable;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorCode::kOutOfMemory;
    default:
      return ErrorCode::kSpoolerError;
  }
}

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

SpoolerError ApiError(const char* context, DWORD code) {
  return ApiError(context, code, ErrorCodeOf(code));
}

SpoolerError ApiError(const char* context, DWORD code, ErrorCode cause) {
  std::string text = FormatWindowsError(code);
  std::string composed(context);
  composed += ": ";
  composed += text;
  return SpoolerError{cause, std::move(composed)};
}

}  // namespace brindlecot
