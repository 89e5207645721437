#include "spooler/print_job.h"

namespace brindlecot {

PrinterName ToPrinterName(const std::string& utf8) { return utf8; }

}  // namespace brindlecot
