// A CUPS job as script sees it, from the attributes cupsd gives for it and,
// for a job that waits, the state of its queue.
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
  // Its printer's reasons and message: cupsd gives them while the job is
  // processing, and keeps them from then on.
  std::vector<std::string> printerReasons;  // job-printer-state-reasons
  std::string printerMessage;               // job-printer-state-message
  // An IPP printer's own word on the job (cupsd keeps none).
  std::string stateMessage;  // job-state-message
  // Seconds since 1970: date-time-at-completed, else time-at-completed.
  int completedAt = 0;
};

// What cupsd says about the job's queue (Get-Printer-Attributes).
struct QueueState {
  int state = 3;          // printer-state
  std::string reasons;    // printer-state-reasons, joined by commas
  bool accepting = true;  // printer-is-accepting-jobs
  std::string message;    // printer-state-message
};

// A job that is neither processing nor done says nothing of its printer:
// its status and message come from its queue, which costs a request of its
// own.
bool NeedsQueueState(int jobState);

// The job as JobStatus. With `queue`, a job that is not done takes its
// printer's status words and message from there; without it, a processing
// job takes them from its own printer attributes. A done job reports no
// printer status: what its printer said then is no longer current.
// `processing-to-stop-point`, which cupsd 2.4.2 leaves on ended jobs, is
// dropped from their reasons, and so is IPP's "none".
JobStatus ToJobStatus(const JobAttributes& job, const QueueState* queue);

// True when `printerUri` (a job-printer-uri) names the queue `queue`
// ("NAME" or "NAME/INSTANCE"); CUPS compares names without case. A job with
// no printer URI is taken to be the queue's.
bool IsQueueUri(const std::string& printerUri, const std::string& queue);

// The words as libcups joins a keyword list's values: "a,b,c".
std::string JoinedByCommas(const std::vector<std::string>& words);

// "NAME" of "NAME/INSTANCE": jobs belong to the queue, not its instances.
std::string QueueOf(const std::string& printerName);

}  // namespace brindlecot
