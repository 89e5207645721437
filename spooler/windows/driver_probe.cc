#include "spooler/windows/driver_probe.h"

#include <cstring>
#include <vector>

#include "spooler/windows/printer_handle.h"

namespace brindlecot {

std::optional<DWORD> ProbeDriverVersion(const wchar_t* printerName) {
  PrinterHandle probe;
  if (!probe.Open(printerName)) return std::nullopt;

  DWORD needed = 0;
  GetPrinterDriverW(probe.get(), nullptr, 2, nullptr, 0, &needed);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;

  // Declared after the handle, so freed before it is closed.
  std::vector<BYTE> info(needed, 0);
  if (!GetPrinterDriverW(probe.get(), nullptr, 2, info.data(), needed,
                         &needed)) {
    return std::nullopt;
  }
  DWORD version = 0;
  if (info.size() < sizeof version) return std::nullopt;
  // cVersion is the record's first field; copied out, as the buffer carries
  // no alignment promise.
  std::memcpy(&version, info.data(), sizeof version);
  return version;
}

bool IsVersion4Driver(const wchar_t* printerName) {
  return ProbeDriverVersion(printerName) == DWORD{4};
}

}  // namespace brindlecot
