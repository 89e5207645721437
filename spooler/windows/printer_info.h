// The printer's PRINTER_INFO_2W, read the one way every call reads it.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <vector>

namespace brindlecot {

// GetPrinterW at level 2 into *buffer, grown while the record grows between
// the size query and the fill; *info is a copy of the record, whose strings
// point into *buffer. False leaves the failed call's code in *code, and
// ERROR_INSUFFICIENT_BUFFER for an answer too short to hold the record.
bool ReadPrinterInfo(HANDLE printer, std::vector<BYTE>* buffer,
                     PRINTER_INFO_2W* info, DWORD* code);

}  // namespace brindlecot
