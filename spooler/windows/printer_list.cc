#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <vector>

#include "spooler/printers.h"
#include "spooler/windows/default_printer.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/spooler_text.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {

namespace {

// One printer of a list: its name and attributes, at any level.
struct Listed {
  const wchar_t* name;
  DWORD attributes;
};

// This machine's printers and connections at level 4, which answers from
// the spooler's own list (level 2 would ask every connection's server, and
// wait on the dead ones); a print server's shared printers at level 2, the
// lowest that names them with their attributes (level 4 takes no server).
bool EnumeratePrinters(const SpoolerTarget& target, std::vector<BYTE>* buffer,
                       std::vector<Listed>* listed, DWORD* code) {
  const bool remote = target.server.has_value();
  const DWORD flags = remote ? PRINTER_ENUM_NAME
                             : PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  const DWORD level = remote ? 2 : 4;
  const size_t recordSize =
      remote ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_4W);
  // The spooler takes non-const pointers but does not write through them.
  LPWSTR server = remote ? const_cast<LPWSTR>(target.server->c_str()) : nullptr;
  DWORD returned = 0;
  if (!QueryGrowing(buffer, code, [&](LPBYTE data, DWORD size, DWORD* needed) {
        returned = 0;
        return EnumPrintersW(flags, server, level, data, size, needed,
                             &returned);
      })) {
    return false;
  }
  // Never read past what was filled, whatever the count says.
  if (returned > buffer->size() / recordSize) {
    returned = static_cast<DWORD>(buffer->size() / recordSize);
  }
  listed->clear();
  for (DWORD i = 0; i < returned; ++i) {
    const BYTE* at = buffer->data() + i * recordSize;
    if (remote) {
      PRINTER_INFO_2W record;
      std::memcpy(&record, at, sizeof record);
      // Every printer of another machine is a network printer from here.
      listed->push_back(
          {record.pPrinterName, record.Attributes | PRINTER_ATTRIBUTE_NETWORK});
    } else {
      PRINTER_INFO_4W record;
      std::memcpy(&record, at, sizeof record);
      listed->push_back({record.pPrinterName, record.Attributes});
    }
  }
  return true;
}

}  // namespace

bool ListPrintersInto(const SpoolerTarget& target,
                      std::vector<PrinterEntry>* printers,
                      SpoolerError* error) {
  std::vector<BYTE> buffer;
  std::vector<Listed> records;
  DWORD code = 0;
  if (!EnumeratePrinters(target, &buffer, &records, &code)) {
    *error = ApiError("EnumPrintersW failed", code);
    return false;
  }

  std::optional<std::wstring> defaultName;
  if (!DefaultPrinterName(&defaultName, &code)) {
    *error = ApiError("GetDefaultPrinterW failed", code);
    return false;
  }

  std::vector<PrinterEntry> listed;
  listed.reserve(records.size());
  for (const Listed& record : records) {
    PrinterEntry entry;
    entry.name = SpoolerText(record.name);
    entry.isNetwork = (record.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
    entry.isDefault =
        defaultName && record.name != nullptr && *defaultName == record.name;
    listed.push_back(std::move(entry));
  }
  *printers = std::move(listed);
  return true;
}

Result<std::vector<PrinterEntry>> ListPrinters(const SpoolerTarget& target) {
  std::vector<PrinterEntry> printers;
  SpoolerError error;
  if (!ListPrintersInto(target, &printers, &error)) return error;
  return printers;
}

}  // namespace brindlecot
