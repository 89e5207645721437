/*
 * Reads a printer's record into a buffer the caller owns, which must outlive any use of the
 * record's strings.
 */
#include "spooler/windows/printer_info.h"

#include <cstring>

#include "spooler/windows/spooler_query.h"

namespace brindlecot {

bool ReadPrinterInfo(HANDLE printer, std::vector<BYTE>* buffer,
                     PRINTER_INFO_2W* info, DWORD* code) {
  if (!QueryGrowing(buffer, code, [&](LPBYTE data, DWORD size, DWORD* needed) {
        return GetPrinterW(printer, 2, data, size, needed);
      })) {
    return false;
  }
  // The query itself succeeded here, so the code has to be set by hand.
  if (buffer->size() < sizeof(PRINTER_INFO_2W)) {
    *code = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  // Copied out, as the buffer carries no alignment promise.
  std::memcpy(info, buffer->data(), sizeof *info);
  return true;
}

}  // namespace brindlecot
