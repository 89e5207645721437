/*
 * Turns UTF-8 printer names into the wide names the spooler opens, and relates such paths to their
 * server.
 */
#include "spooler/windows/printer_name.h"

#include <cwctype>

#include "spooler/printer_names.h"
#include "spooler/windows/text_conversion.h"

namespace brindlecot {

Result<PrinterName> ToPrinterName(const std::string& utf8) {
  if (IsPrinterUri(utf8)) {
    return SpoolerError{
        ErrorCode::kInvalidArgument,
        "printername parameter cannot be a printer URI on Windows: printer "
        "URIs are for IPP printers on Linux; on Windows add the printer and "
        "use its name"};
  }
  return Utf8ToWide(utf8, "printer name");
}

std::wstring PrinterPath(const SpoolerTarget& target,
                         const PrinterName& printerName) {
  if (!target.server || NamesItsMachine(printerName)) return printerName;
  return *target.server + L"\\" + printerName;
}

bool OnTargetServer(const SpoolerTarget& target, const std::wstring& name) {
  if (!target.server) return false;
  const std::wstring prefix = *target.server + L"\\";
  // A name equal to the prefix has no printer after the separator, so it fails too; this also
  // keeps name[i] in range below.
  if (name.size() <= prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(name[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

std::wstring ServerOf(const std::wstring& path) {
  if (!NamesItsMachine(path)) return std::wstring();
  // The search starts past the two leading backslashes: in \\srv\p it stops at index 5, giving
  // \\srv. With no further backslash the whole path is returned.
  return path.substr(0, path.find(L'\\', 2));
}

}  // namespace brindlecot
