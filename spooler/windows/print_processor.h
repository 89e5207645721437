// The datatypes a printer's print processor takes: what a job to it may be
// sent as, by the processor's own list.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace brindlecot {

// EnumPrintProcessorDatatypesW for `processor` on the server that holds
// `printerName` ("\\server" of "\\server\name", else this machine), in its
// order. No processor: no datatypes. False leaves the call's code in *code.
bool ProcessorDatatypes(const std::wstring& printerName, LPCWSTR processor,
                        std::vector<std::string>* datatypes, DWORD* code);

}  // namespace brindlecot
