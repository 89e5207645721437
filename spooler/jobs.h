// The seam's third half: one raw job whose id the caller keeps, and what the
// spooler says about it afterwards. Strings are UTF-8. Like the print job,
// each call reaches the spooler `target` names, opens what it needs and
// closes it before returning, keeps nothing between calls, and raises
// nothing but std::bad_alloc.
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

// The document name a job gets when the caller gives none.
inline constexpr char kDefaultDocumentName[] = "Raw print document";

enum class JobState {
  kPending,
  kHeld,
  kProcessing,
  kStopped,
  kCanceled,
  kAborted,
  kCompleted,
  kUnknown,  // the spooler keeps no record of the job
};

// "pending", "held", ... as script sees them.
const char* JobStateWord(JobState state);
// Canceled, aborted, completed and unknown: the job will not change again.
bool IsDone(JobState state);

struct JobStatus {
  uint32_t id = 0;
  std::optional<std::string> documentName;  // none when the spooler has none
  JobState state = JobState::kUnknown;
  std::vector<std::string> reasons;        // the spooler's own words
  std::vector<std::string> printerStatus;  // GetPrinterInfo's status words
  std::optional<std::string> message;      // the spooler's last message
  // Milliseconds since 1970-01-01 UTC, when the spooler gives it.
  std::optional<int64_t> completedAt;
};

// What a job is, besides its bytes.
struct JobOptions {
  std::string documentName = kDefaultDocumentName;  // UTF-8, in the queue
  // The document's MIME type, UTF-8; none: raw. CUPS sends the document as
  // this format; Windows ignores it (a job there is always raw).
  std::optional<std::string> documentFormat;
};

// One raw job (argument rules, texts, and a job that prints whole or not at
// all, as RawDataToPrinter's); its answer is the spooler's id for the job.
Result<uint32_t> SubmitRawJob(const SpoolerTarget& target,
                              const PrinterName& printerName,
                              const uint8_t* data, uint64_t length,
                              const JobOptions& options);

// A job the spooler no longer knows is an answer (kUnknown), not a failure.
Result<JobStatus> QueryJob(const SpoolerTarget& target,
                           const PrinterName& printerName, uint32_t jobId);

// The queue's jobs that are not done, in the spooler's order.
Result<std::vector<JobStatus>> ListJobs(const SpoolerTarget& target,
                                        const PrinterName& printerName);

// True when the job was cancelled by this call, false when it had already
// ended or is unknown.
Result<bool> CancelPrintJob(const SpoolerTarget& target,
                            const PrinterName& printerName, uint32_t jobId);

}  // namespace brindlecot
