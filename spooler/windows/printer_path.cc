/*
 * Builds the path a printer is opened by and tests, ignoring case, whether a name belongs to the
 * target's server.
 */
#include "spooler/windows/printer_path.h"

#include <cwctype>

namespace brindlecot {
namespace {

bool NamesItsMachine(const std::wstring& name) {
  // Searching back from position 0 can match at the start alone, so backslashes further in do not
  // count.
  return name.rfind(L"\\\\", 0) == 0;
}

}  // namespace

std::wstring PrinterPath(const SpoolerTarget& target,
                         const PrinterName& printerName) {
  if (!target.server || NamesItsMachine(printerName)) return printerName;
  return *target.server + L"\\" + printerName;
}

bool OnTargetServer(const SpoolerTarget& target, const std::wstring& name) {
  if (!target.server) return false;
  const std::wstring prefix = *target.server + L"\\";
  if (name.size() <= prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(name[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

}  // namespace brindlecot
