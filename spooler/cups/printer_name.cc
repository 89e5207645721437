#include <string>

#include "spooler/cups/printer_address.h"
#include "spooler/print_job.h"

namespace brindlecot {

// A queue's name is the server's to judge; a URI must lead somewhere.
Result<PrinterName> ToPrinterName(const std::string& utf8) {
  PrinterAddress address;
  std::string why;
  if (IsPrinterUri(utf8) && !ParsePrinterUri(utf8, &address, &why)) {
    return SpoolerError{ErrorCode::kInvalidArgument,
                        "printername parameter: " + why};
  }
  return utf8;
}

}  // namespace brindlecot
