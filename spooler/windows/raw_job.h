// The one raw job every print function runs: open, probe, start, write every
// byte, end, close. A job prints whole or not at all: a write that fails or
// accepts nothing withdraws the job (AbortPrinter) instead of ending it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "spooler/spooler_error.h"

namespace brindlecot {

// Why a job did not go through, without its text: the callers differ in
// whether they want one (the synchronous print builds none).
struct RawJobFailure {
  ErrorCode cause = ErrorCode::kSpoolerError;
  // Either the failed call's context ("WritePrinter failed") with the code it
  // left, read before any clean-up call...
  const char* context = nullptr;
  DWORD code = 0;
  // ...or, when context is null, the module's own text.
  const char* text = nullptr;
};

// True when the spooler took every byte and completed the job; *jobId then
// holds StartDocPrinterW's id for it. Raises nothing but std::bad_alloc.
bool RunRawJob(const std::wstring& printerName, const uint8_t* data,
               uint64_t length, const wchar_t* documentName, DWORD* jobId,
               RawJobFailure* failure);

}  // namespace brindlecot
