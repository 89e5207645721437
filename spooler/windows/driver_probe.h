#pragma once

#include <windows.h>

#include <optional>

namespace brindlecot {

// The version the printer's driver reports (DRIVER_INFO_2W's cVersion);
// nullopt when any step of asking fails. Opens and closes a handle of its
// own; nothing is remembered between calls.
std::optional<DWORD> ProbeDriverVersion(const wchar_t* printerName);

// True exactly when the printer's driver reports driver version 4, whose
// pass-through datatype is "XPS_PASS". Every failure answers false.
bool IsVersion4Driver(const wchar_t* printerName);

}  // namespace brindlecot
