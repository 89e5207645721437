// The seam's second half: what the spooler `target` names says about its
// printers. Strings are UTF-8. Like the print job, each call opens what it
// needs and closes it before returning, and raises nothing but
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spooler/print_job.h"
#include "spooler/result.h"
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

struct PrinterEntry {
  std::string name;
  bool isDefault = false;
  bool isNetwork = false;
};

struct PrinterDetails {
  std::string name;
  std::string driverName;
  // None where the spooler has no such number.
  std::optional<uint32_t> driverVersion;
  // What a print job to it would use now.
  std::string datatype;
  std::string portName;
  bool isNetwork = false;
  bool isDefault = false;
  std::vector<std::string> status;  // words, empty when nothing is reported
  uint32_t jobs = 0;
  // The spooler's last message for the printer, when it has one.
  std::optional<std::string> message;
  // What the printer says it takes, in its order: the MIME types of its
  // document-format-supported on CUPS and IPP printers, the datatypes of its
  // print processor on Windows (empty when the spooler cannot say).
  std::vector<std::string> documentFormats;
};

// Every printer, in the spooler's order.
Result<std::vector<PrinterEntry>> ListPrinters(const SpoolerTarget& target);

// nullopt when there is no default printer.
Result<std::optional<std::string>> FindDefaultPrinter(
    const SpoolerTarget& target);

Result<PrinterDetails> DescribePrinter(const SpoolerTarget& target,
                                       const PrinterName& printerName);

}  // namespace brindlecot
