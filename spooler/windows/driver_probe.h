#pragma once

namespace brindlecot {

// True exactly when the printer's driver reports driver version 4, whose
// pass-through datatype is "XPS_PASS". Every failure answers false. Opens and
// closes a handle of its own; nothing is remembered between calls.
bool IsVersion4Driver(const wchar_t* printerName);

}  // namespace brindlecot
