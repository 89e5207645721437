// FormatMessageW from a table of Windows' English system texts, each ending
// in "\r\n" as Windows' own do, with LocalFree for the buffer it allocates.
#include <windows.h>

#include <cstdlib>
#include <map>

#include "platform/sim/sim_state.h"

namespace {

using namespace spoolersim::detail;

// Built on the first call and shared from then on. It is never changed, so LookUp's overrides live
// apart from it.
const std::map<DWORD, std::wstring>& DefaultMessages() {
  static const std::map<DWORD, std::wstring> table = {
      {0, L"The operation completed successfully.\r\n"},
      {2, L"The system cannot find the file specified.\r\n"},
      {5, L"Access is denied.\r\n"},
      {6, L"The handle is invalid.\r\n"},
      {8,
       L"Not enough memory resources are available to process this "
       L"command.\r\n"},
      {87, L"The parameter is incorrect.\r\n"},
      {112, L"There is not enough space on the disk.\r\n"},
      {122, L"The data area passed to a system call is too small.\r\n"},
      {124, L"The system call level is not correct.\r\n"},
      {1797, L"The printer driver is unknown.\r\n"},
      {1798, L"The print processor is unknown.\r\n"},
      {1801, L"The printer name is invalid.\r\n"},
      {1804, L"The specified datatype is invalid.\r\n"},
      {3003, L"A StartDocPrinter call was not issued.\r\n"},
  };
  return table;
}

// An override wins over the built-in text, even when it is empty. The text is returned as a copy,
// so the caller can use it after the lock is released.
std::optional<std::wstring> LookUp(DWORD code) {
  Lock lock(Mutex());
  const auto& overrides = Shared(lock).messageOverrides;
  auto set = overrides.find(code);
  if (set != overrides.end()) return set->second;
  auto found = DefaultMessages().find(code);
  if (found == DefaultMessages().end()) return std::nullopt;
  return found->second;
}

}  // namespace

extern "C" DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId,
                                DWORD languageId, LPWSTR buffer, DWORD size,
                                va_list* arguments) {
  (void)source;
  (void)languageId;
  (void)size;
  (void)arguments;
  if (auto code = Enter("FormatMessageW", Api::kKernel)) {
    SetLastError(*code);
    return 0;
  }
  const DWORD supported = FORMAT_MESSAGE_ALLOCATE_BUFFER |
                          FORMAT_MESSAGE_IGNORE_INSERTS |
                          FORMAT_MESSAGE_FROM_SYSTEM;
  // The flags must match exactly: one missing or one extra fails the call, so the code below can
  // always allocate.
  if (flags != supported || buffer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<std::wstring> text = LookUp(messageId);
  // An empty text counts as missing, so an empty override makes a known code fail here.
  if (!text || text->empty()) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  // One more than the length, for the terminator. For code 5 the text has 19 characters with its
  // "\r\n", so 20 are allocated and 19 is returned.
  auto* copy =
      static_cast<wchar_t*>(std::malloc((text->size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  text->copy(copy, text->size());
  copy[text->size()] = 0;
  {
    Lock lock(Mutex());
    // Counts the buffers handed out; LocalFree takes one off for each non-null pointer it frees.
    ++Shared(lock).messageBuffers;
  }
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the argument is really a LPWSTR*.
  *reinterpret_cast<LPWSTR*>(buffer) = copy;
  return static_cast<DWORD>(text->size());
}

extern "C" HLOCAL LocalFree(HLOCAL memory) {
  // A failed LocalFree frees nothing and hands the memory back.
  if (auto code = Enter("LocalFree", Api::kKernel)) {
    SetLastError(*code);
    return memory;
  }
  // Null is a success that frees and counts nothing. Null is also the answer after a real free, so
  // a non-null result means failure.
  if (memory != nullptr) {
    std::free(memory);
    Lock lock(Mutex());
    --Shared(lock).messageBuffers;
  }
  return nullptr;
}
