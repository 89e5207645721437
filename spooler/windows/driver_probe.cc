#include "spooler/windows/driver_probe.h"

#include <winspool.h>

#include <cstring>
#include <vector>

namespace brindlecot {

std::optional<DWORD> ProbeDriverVersion(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;

  std::vector<BYTE> info(needed, 0);
  if (!GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    return std::nullopt;
  }
  DWORD version = 0;
  if (info.size() < sizeof version) return std::nullopt;
  // cVersion is the record's first field; copied out, as the buffer carries
  // no alignment promise.
  std::memcpy(&version, info.data(), sizeof version);
  return version;
}

bool IsVersion4Driver(HANDLE printer) {
  return ProbeDriverVersion(printer) == DWORD{4};
}

}  // namespace brindlecot
