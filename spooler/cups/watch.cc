// Watching CUPS printers is not built yet: this definition only lets the
// binding link on Linux. The CUPS engine replaces this file.
#include "spooler/watch.h"

namespace brindlecot {

Result<std::unique_ptr<PrinterWatch>> StartPrinterWatch(
    const SpoolerTarget&, WatchRequest, std::shared_ptr<WatchSink>) {
  return SpoolerError{ErrorCode::kSpoolerError,
                      "watching printers is not built for CUPS yet"};
}

}  // namespace brindlecot
