// The one raw job every job runs: open, probe the driver on that handle,
// start, write every byte, end, close. A job prints whole or not at all: a
// write that fails or accepts nothing withdraws the job (AbortPrinter)
// instead of ending it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "spooler/spooler_error.h"

namespace brindlecot {

// True when the spooler took every byte and completed the job; *jobId then
// holds StartDocPrinterW's id for it. On false *error says why, its text
// made once every spooler resource is released. Raises nothing but
// std::bad_alloc.
bool RunRawJob(const std::wstring& printerName, const uint8_t* data,
               uint64_t length, const wchar_t* documentName, DWORD* jobId,
               SpoolerError* error);

}  // namespace brindlecot
