// The print functions' job is SubmitRawJob's, with the default name and no
// interest in its id.
#include "spooler/print_job.h"

#include "spooler/jobs.h"

namespace brindlecot {

Status CheckJobBytes(const uint8_t* data, uint64_t length) {
  if (data == nullptr || length == 0) {
    return SpoolerError{ErrorCode::kInvalidArgument,
                        "buff parameter cannot be zero-length"};
  }
  return Done{};
}

Status RawDataToPrinter(const SpoolerTarget& target,
                        const PrinterName& printerName, const uint8_t* data,
                        uint64_t length) {
  Result<uint32_t> job =
      SubmitRawJob(target, printerName, data, length, JobOptions{});
  if (!job.ok()) return job.error();
  return Done{};
}

}  // namespace brindlecot
