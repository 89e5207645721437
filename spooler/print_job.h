// One block of bytes, one RAW job of the Windows print spooler.
#pragma once

#include <cstdint>
#include <string>

namespace brindlecot {

// Sends `length` bytes from `data` unchanged as one spooler job to the printer
// `printerName` (UTF-16). Returns true only when the spooler has taken all of
// them. On false, a non-empty UTF-8 reason replaces *errorOut when errorOut is
// given; on true *errorOut is left alone. Raises nothing but std::bad_alloc.
bool RawDataToPrinter(const std::wstring& printerName, const uint8_t* data,
                      uint64_t length, std::string* errorOut);

}  // namespace brindlecot
