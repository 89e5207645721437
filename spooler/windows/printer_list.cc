#include <windows.h>
#include <winspool.h>

#include <cstring>

#include "spooler/printers.h"
#include "spooler/windows/default_printer.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/spooler_text.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {

bool ListPrinters(const SpoolerTarget&, std::vector<PrinterEntry>* printers,
                  SpoolerError* error) {
  // Level 4 answers from the spooler's own list; level 2 would ask every
  // connection's server, and wait on the dead ones.
  const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  std::vector<BYTE> buffer;
  DWORD returned = 0;
  DWORD code = 0;
  if (!QueryGrowing(&buffer, &code,
                    [&](LPBYTE data, DWORD size, DWORD* needed) {
                      returned = 0;
                      return EnumPrintersW(flags, nullptr, 4, data, size,
                                           needed, &returned);
                    })) {
    *error = ApiError("EnumPrintersW failed", code);
    return false;
  }

  std::optional<std::wstring> defaultName;
  if (!DefaultPrinterName(&defaultName, &code)) {
    *error = ApiError("GetDefaultPrinterW failed", code);
    return false;
  }

  // Never read past what was filled, whatever the count says.
  if (returned > buffer.size() / sizeof(PRINTER_INFO_4W)) {
    returned = static_cast<DWORD>(buffer.size() / sizeof(PRINTER_INFO_4W));
  }
  std::vector<PrinterEntry> listed;
  listed.reserve(returned);
  for (DWORD i = 0; i < returned; ++i) {
    PRINTER_INFO_4W record;
    std::memcpy(&record, buffer.data() + i * sizeof record, sizeof record);
    PrinterEntry entry;
    entry.name = SpoolerText(record.pPrinterName);
    entry.isNetwork = (record.Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
    entry.isDefault = defaultName && record.pPrinterName != nullptr &&
                      *defaultName == record.pPrinterName;
    listed.push_back(std::move(entry));
  }
  *printers = std::move(listed);
  return true;
}

}  // namespace brindlecot
