// The seam between the binding and the spooler: one block of bytes as one raw
// job. Each platform's spooler code (spooler/windows/, spooler/cups/)
// implements the seam's job, query and printer functions; the build picks
// which, and with it what a PrinterName is.
#pragma once

#include <cstdint>
#include <string>

#include "platform_printer_name.h"  // the platform's PrinterName
#include "spooler/result.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// The script's UTF-8 name in the spooler's own form. Runs on the script
// thread, before any job. Fails with kInvalidArgument when the name cannot
// be one of this spooler's printers or the system refuses the conversion.
Result<PrinterName> ToPrinterName(const std::string& utf8);

// The job's own guard, on every spooler, before any spooler call: no bytes
// is kInvalidArgument "buff parameter cannot be zero-length".
Status CheckJobBytes(const uint8_t* data, uint64_t length);

// Sends `length` bytes from `data` unchanged as one spooler job to the printer
// `printerName` of the spooler `target` names, with the default document
// name. Succeeds only when the spooler has taken all of them. Raises nothing
// but std::bad_alloc.
Status RawDataToPrinter(const SpoolerTarget& target,
                        const PrinterName& printerName, const uint8_t* data,
                        uint64_t length);

}  // namespace brindlecot
