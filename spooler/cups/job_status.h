// A CUPS job as script sees it, from the attributes cupsd gives for it: one
// request, whatever its state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "spooler/jobs.h"

namespace brindlecot {

// What cupsd says about one job (Get-Job-Attributes, or one job of Get-Jobs).
struct JobAttributes {
  int id = 0;
  int state = 0;                          // job-state, 3 pending .. 9 completed
  std::vector<std::string> stateReasons;  // job-state-reasons
  std::optional<std::string> name;        // job-name
  std::string printerUri;                 // job-printer-uri
  // Its printer's reasons and message: cupsd gives them once the job has
  // started processing, and keeps them from then on.
  std::vector<std::string> printerReasons;  // job-printer-state-reasons
  std::string printerMessage;               // job-printer-state-message
  // An IPP printer's own word on the job (cupsd keeps none).
  std::string stateMessage;  // job-state-message
  // Seconds since 1970: date-time-at-completed, else time-at-completed.
  int completedAt = 0;
};

// The job as JobStatus. Its printer's status words and message are the
// job's own: what cupsd recorded of its printer while it printed (its
// job-printer-state-reasons and -message), and 'paused' for a job that waits
// in a stopped queue (printer-stopped among its reasons); a job that has not
// printed yet has no more. A done job reports no printer status: what its
// printer said then is no longer current. `processing-to-stop-point`, which
// cupsd 2.4.2 leaves on ended jobs, is dropped from their reasons, and so is
// IPP's "none".
JobStatus ToJobStatus(const JobAttributes& job);

// True when `printerUri` (a job-printer-uri) names the queue `queue`
// ("NAME" or "NAME/INSTANCE"); CUPS compares names without case. A job with
// no printer URI is taken to be the queue's.
bool IsQueueUri(const std::string& printerUri, const std::string& queue);

// "NAME" of "NAME/INSTANCE": jobs belong to the queue, not its instances.
std::string QueueOf(const std::string& printerName);

}  // namespace brindlecot
