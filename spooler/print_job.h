// The seam between the binding and the spooler: one block of bytes as one raw
// job. Each platform's spooler code (spooler/windows/, spooler/cups/)
// implements the seam's job, query and printer functions; the build picks
// which, and with it what a PrinterName is.
#pragma once

#include <cstdint>
#include <string>

#include "platform_printer_name.h"  // the platform's PrinterName
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// The script's UTF-8 name in the spooler's own form. Runs on the script
// thread, before any job. Throws std::runtime_error when the system refuses
// the conversion.
PrinterName ToPrinterName(const std::string& utf8);

// Sends `length` bytes from `data` unchanged as one spooler job to the printer
// `printerName` of the spooler `target` names, with the default document
// name. Returns true
// only when the spooler has taken all of them. On false *error (never null)
// holds why; on true it is left alone. Raises nothing but std::bad_alloc.
bool RawDataToPrinter(const SpoolerTarget& target,
                      const PrinterName& printerName, const uint8_t* data,
                      uint64_t length, SpoolerError* error);

}  // namespace brindlecot
