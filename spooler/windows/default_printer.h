#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace brindlecot {

// GetDefaultPrinterW: the default printer's name, nullopt when there is none
// (ERROR_FILE_NOT_FOUND). False leaves the failed call's code in *code.
bool DefaultPrinterName(std::optional<std::wstring>* name, DWORD* code);

}  // namespace brindlecot
