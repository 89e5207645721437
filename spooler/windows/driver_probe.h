#pragma once

#include <windows.h>

#include <optional>

namespace brindlecot {

// The version the driver of the open printer `printer` reports
// (DRIVER_INFO_2W's cVersion); nullopt when any step of asking fails. Asks on
// the caller's handle; nothing is remembered between calls.
std::optional<DWORD> ProbeDriverVersion(HANDLE printer);

// True exactly when the printer's driver reports driver version 4, whose
// pass-through datatype is "XPS_PASS". Every failure answers false.
bool IsVersion4Driver(HANDLE printer);

}  // namespace brindlecot
