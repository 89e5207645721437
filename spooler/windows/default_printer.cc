#include "spooler/windows/default_printer.h"

#include <windows.h>
#include <winspool.h>

#include <cwchar>

#include "spooler/printers.h"
#include "spooler/windows/printer_path.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {

bool DefaultPrinterName(std::optional<std::wstring>* name, DWORD* code) {
  // Counted in characters, the terminating zero included; the default can
  // change between the size call and the fill call.
  std::wstring buffer;
  bool found =
      QueryGrowing(&buffer, code, [](wchar_t* text, DWORD size, DWORD* needed) {
        *needed = size;
        return GetDefaultPrinterW(text, needed) != 0;
      });
  if (found) {
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    *name = std::move(buffer);
    return true;
  }
  if (*code == ERROR_FILE_NOT_FOUND) {
    name->reset();
    return true;
  }
  return false;
}

bool FindDefaultPrinterInto(const SpoolerTarget& target,
                            std::optional<std::string>* name,
                            SpoolerError* error) {
  std::optional<std::wstring> wide;
  DWORD code = 0;
  if (!DefaultPrinterName(&wide, &code)) {
    *error = ApiError("GetDefaultPrinterW failed", code);
    return false;
  }
  // A print server keeps no default for this user: the user's own default
  // stands, when it is one of that server's printers.
  if (wide && target.server && !OnTargetServer(target, *wide)) wide.reset();
  if (wide) {
    *name = WideToUtf8(*wide);
  } else {
    name->reset();
  }
  return true;
}

Result<std::optional<std::string>> FindDefaultPrinter(
    const SpoolerTarget& target) {
  std::optional<std::string> name;
  SpoolerError error;
  if (!FindDefaultPrinterInto(target, &name, &error)) return error;
  return name;
}

}  // namespace brindlecot
