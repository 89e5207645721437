#include <cctype>
#include <stdexcept>

#include "spooler/print_job.h"
#include "spooler/windows/text_conversion.h"

namespace brindlecot {
namespace {

// "ipp://" or "ipps://" in any case: a printer CUPS reaches by its URI.
bool IsPrinterUri(const std::string& name) {
  for (const char* scheme : {"ipp://", "ipps://"}) {
    size_t i = 0;
    while (scheme[i] != '\0' && i < name.size() &&
           std::tolower(static_cast<unsigned char>(name[i])) == scheme[i]) {
      ++i;
    }
    if (scheme[i] == '\0') return true;
  }
  return false;
}

}  // namespace

Result<PrinterName> ToPrinterName(const std::string& utf8) {
  if (IsPrinterUri(utf8)) {
    return SpoolerError{
        ErrorCode::kInvalidArgument,
        "printername parameter cannot be a printer URI on Windows: printer "
        "URIs are for IPP printers on Linux; on Windows add the printer and "
        "use its name"};
  }
  try {
    return Utf8ToWide(utf8);
  } catch (const std::runtime_error& refused) {
    return SpoolerError{ErrorCode::kInvalidArgument, refused.what()};
  }
}

}  // namespace brindlecot
