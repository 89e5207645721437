#include "spooler/print_job.h"
#include "spooler/windows/text_conversion.h"

namespace brindlecot {

PrinterName ToPrinterName(const std::string& utf8) { return Utf8ToWide(utf8); }

}  // namespace brindlecot
