/*
 * Runs one raw job under a fixed document name and turns a failure into a single text for the
 * caller; the job's id is not passed on.
 */
#include "spooler/print_job.h"

#include "spooler/windows/error_text.h"
#include "spooler/windows/raw_job.h"

namespace brindlecot {

bool RawDataToPrinter(const std::wstring& printerName, const uint8_t* data,
                      uint64_t length, std::string* errorOut) {
  DWORD jobId = 0;
  RawJobFailure failure;
  if (RunRawJob(printerName, data, length, L"Raw print document", &jobId,
                &failure)) {
    return true;
  }
  // A context means the code still needs its text; otherwise the text is ready.
  if (failure.context != nullptr) {
    AssignApiError(errorOut, failure.context, failure.code);
  } else if (errorOut != nullptr) {
    *errorOut = failure.text;
  }
  return false;
}

}  // namespace brindlecot
