// The printers of the Windows spooler: listed with EnumPrintersW, described
// from the PRINTER_INFO_2W of the handle a print job would open, the default
// from GetDefaultPrinterW.
#include "spooler/printers.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <cwchar>
#include <vector>

#include "spooler/windows/printer_handle.h"
#include "spooler/windows/printer_name.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/status_words.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {
namespace {

// GetDefaultPrinterW: the default printer's name, nullopt when there is none
// (ERROR_FILE_NOT_FOUND).
Result<std::optional<std::wstring>> DefaultPrinterName() {
  // Counted in characters, the terminating zero included; the default can
  // change between the size call and the fill call.
  std::wstring buffer;
  DWORD code = 0;
  if (QueryGrowing(&buffer, &code,
                   [](wchar_t* text, DWORD size, DWORD* needed) {
                     *needed = size;
                     return GetDefaultPrinterW(text, needed) != 0;
                   })) {
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    return std::optional<std::wstring>(std::move(buffer));
  }
  if (code == ERROR_FILE_NOT_FOUND) return std::optional<std::wstring>();
  return ApiError("GetDefaultPrinterW failed", code);
}

// One printer of a list: its name and attributes, at any level. The name
// points into the list's buffer.
struct Listed {
  const wchar_t* name;
  DWORD attributes;
};

struct PrinterList {
  std::vector<BYTE> buffer;
  std::vector<Listed> printers;
};

// This machine's printers and connections at level 4, which answers from
// the spooler's own list (level 2 would ask every connection's server, and
// wait on the dead ones); a print server's shared printers at level 2, the
// lowest that names them with their attributes (level 4 takes no server).
Result<PrinterList> EnumeratePrinters(const SpoolerTarget& target) {
  const bool remote = target.server.has_value();
  const DWORD flags = remote ? PRINTER_ENUM_NAME
                             : PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  const DWORD level = remote ? 2 : 4;
  const size_t recordSize =
      remote ? sizeof(PRINTER_INFO_2W) : sizeof(PRINTER_INFO_4W);
  // The spooler takes non-const pointers but does not write through them.
  LPWSTR server = remote ? const_cast<LPWSTR>(target.server->c_str()) : nullptr;
  PrinterList list;
  DWORD code = 0;
  DWORD returned = 0;
  if (!QueryGrowing(&list.buffer, &code,
                    [&](LPBYTE data, DWORD size, DWORD* needed) {
                      returned = 0;
                      return EnumPrintersW(flags, server, level, data, size,
                                           needed, &returned);
                    })) {
    return ApiError("EnumPrintersW failed", code);
  }
  // Never read past what was filled, whatever the count says.
  if (returned > list.buffer.size() / recordSize) {
    returned = static_cast<DWORD>(list.buffer.size() / recordSize);
  }
  for (DWORD i = 0; i < returned; ++i) {
    const BYTE* at = list.buffer.data() + i * recordSize;
    if (remote) {
      PRINTER_INFO_2W record;
      std::memcpy(&record, at, sizeof record);
      // Every printer of another machine is a network printer from here.
      list.printers.push_back(
          {record.pPrinterName, record.Attributes | PRINTER_ATTRIBUTE_NETWORK});
    } else {
      PRINTER_INFO_4W record;
      std::memcpy(&record, at, sizeof record);
      list.printers.push_back({record.pPrinterName, record.Attributes});
    }
  }
  return list;
}

// The datatypes the print processor `processor` takes, in its order, on the
// server that holds the printer at `path` (else this machine); nullopt when
// the spooler cannot say. No processor: no datatypes.
std::optional<std::vector<std::string>> ProcessorDatatypes(
    const std::wstring& path, LPCWSTR processor) {
  std::vector<std::string> datatypes;
  if (processor == nullptr || *processor == L'\0') return datatypes;
  std::wstring server = ServerOf(path);
  std::wstring name = processor;
  LPWSTR serverArg = server.empty() ? nullptr : &server[0];
  std::vector<BYTE> buffer;
  DWORD code = 0;
  DWORD returned = 0;
  if (!QueryGrowing(
          &buffer, &code, [&](LPBYTE data, DWORD size, DWORD* needed) {
            returned = 0;
            if (EnumPrintProcessorDatatypesW(serverArg, &name[0], 1, data, size,
                                             needed, &returned)) {
              return true;
            }
            // Wine leaves another code than ERROR_INSUFFICIENT_BUFFER
            // with the size it needs: the size is what counts.
            if (*needed > size) {
              SetLastError(ERROR_INSUFFICIENT_BUFFER);
            }
            return false;
          })) {
    return std::nullopt;
  }
  // Never read past what was filled, whatever the count says.
  if (returned > buffer.size() / sizeof(DATATYPES_INFO_1W)) {
    returned = static_cast<DWORD>(buffer.size() / sizeof(DATATYPES_INFO_1W));
  }
  for (DWORD i = 0; i < returned; ++i) {
    DATATYPES_INFO_1W record;
    std::memcpy(&record, buffer.data() + i * sizeof record, sizeof record);
    datatypes.push_back(SpoolerText(record.pName));
  }
  return datatypes;
}

}  // namespace

Result<std::vector<PrinterEntry>> ListPrinters(const SpoolerTarget& target) {
  Result<PrinterList> list = EnumeratePrinters(target);
  if (!list.ok()) return list.error();
  Result<std::optional<std::wstring>> defaultName = DefaultPrinterName();
  if (!defaultName.ok()) return defaultName.error();

  std::vector<PrinterEntry> listed;
  listed.reserve(list.value().printers.size());
  for (const Listed& record : list.value().printers) {
    PrinterEntry entry;
    entry.name = SpoolerText(record.name);
    entry.isNetwork = (record.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
    entry.isDefault = defaultName.value() && record.name != nullptr &&
                      *defaultName.value() == record.name;
    listed.push_back(std::move(entry));
  }
  return listed;
}

Result<std::optional<std::string>> FindDefaultPrinter(
    const SpoolerTarget& target) {
  Result<std::optional<std::wstring>> wide = DefaultPrinterName();
  if (!wide.ok()) return wide.error();
  const std::optional<std::wstring>& name = wide.value();
  // A print server keeps no default for this user: the user's own default
  // stands, when it is one of that server's printers.
  if (!name || (target.server && !OnTargetServer(target, *name))) {
    return std::optional<std::string>();
  }
  return std::optional<std::string>(WideToUtf8(*name));
}

Result<PrinterDetails> DescribePrinter(const SpoolerTarget& target,
                                       const PrinterName& printerName) {
  // Opened, and its driver probed on that handle, exactly as a print job
  // does, so that what this says is what a job would meet.
  const std::wstring path = PrinterPath(target, printerName);
  PrinterHandle printer;
  Status opened = printer.Open(path);
  if (!opened.ok()) return opened.error();
  Result<PrinterRecord> record = ReadPrinterInfo(printer.get());
  if (!record.ok()) return record.error();
  const PRINTER_INFO_2W& info = record.value().info;

  PrinterDetails described;
  // The spooler's own spelling of the name, which the default is compared in.
  described.name = SpoolerText(info.pPrinterName);
  described.driverName = SpoolerText(info.pDriverName);
  described.portName = SpoolerText(info.pPortName);
  described.isNetwork = (info.Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
  described.status = PrinterStatusWords(info.Status, info.Attributes);
  described.jobs = info.cJobs;
  // PRINTER_INFO_2W carries no message of the spooler's: message stays none.
  std::optional<DWORD> version = DriverVersion(printer.get());
  described.driverVersion = version;
  described.datatype = SpoolerText(JobDatatype(version));
  std::wstring storedName =
      info.pPrinterName != nullptr ? info.pPrinterName : path;
  // A spooler that cannot say (Wine's has no print processor to ask) says
  // nothing of the formats; the rest of the answer stands.
  described.documentFormats = ProcessorDatatypes(path, info.pPrintProcessor)
                                  .value_or(std::vector<std::string>());
  printer.Close();

  Result<std::optional<std::wstring>> defaultName = DefaultPrinterName();
  if (!defaultName.ok()) return defaultName.error();
  described.isDefault = defaultName.value() == storedName;
  return described;
}

}  // namespace brindlecot
