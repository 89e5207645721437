#include "spooler/windows/driver_probe.h"

#include <cstring>
#include <vector>

#include "spooler/windows/printer_handle.h"

namespace brindlecot {

bool IsVersion4Driver(const wchar_t* printerName) {
  PrinterHandle probe;
  if (!probe.Open(printerName)) return false;

  DWORD needed = 0;
  GetPrinterDriverW(probe.get(), nullptr, 2, nullptr, 0, &needed);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;

  // Declared after the handle, so freed before it is closed.
  std::vector<BYTE> info(needed, 0);
  if (!GetPrinterDriverW(probe.get(), nullptr, 2, info.data(), needed,
                         &needed)) {
    return false;
  }
  DWORD version = 0;
  if (info.size() < sizeof version) return false;
  // cVersion is the record's first field; copied out, as the buffer carries
  // no alignment promise.
  std::memcpy(&version, info.data(), sizeof version);
  return version == 4;
}

}  // namespace brindlecot
