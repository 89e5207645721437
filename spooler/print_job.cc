// The print functions' job is SubmitRawJob's, with the default name and no
// interest in its id.
#include "spooler/print_job.h"

#include "spooler/jobs.h"

namespace brindlecot {

bool RawDataToPrinter(const SpoolerTarget& target,
                      const PrinterName& printerName, const uint8_t* data,
                      uint64_t length, SpoolerError* error) {
  uint32_t jobId = 0;
  return SubmitRawJob(target, printerName, data, length, JobOptions{}, &jobId,
                      error);
}

}  // namespace brindlecot
