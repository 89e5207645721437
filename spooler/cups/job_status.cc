/*
 * Turns the attributes of one job into the JobStatus reported for it, and decides whether a job's
 * printer URI names a given queue. ToJobStatus first maps the state, because whether the job is
 * done decides which reasons are kept and whether a completion time or printer status words are
 * filled in. Queue names are compared without their instance, which QueueOf cuts off.
 */
#include "spooler/cups/job_status.h"

#include <cups/ipp.h>
#include <strings.h>

#include <utility>

#include "spooler/cups/printer_address.h"
#include "spooler/cups/printer_status.h"

namespace brindlecot {
namespace {

JobState StateOf(int jobState) {
  switch (jobState) {
    case IPP_JSTATE_PENDING:
      return JobState::kPending;
    case IPP_JSTATE_HELD:
      return JobState::kHeld;
    case IPP_JSTATE_PROCESSING:
      return JobState::kProcessing;
    case IPP_JSTATE_STOPPED:
      return JobState::kStopped;
    case IPP_JSTATE_CANCELED:
      return JobState::kCanceled;
    case IPP_JSTATE_ABORTED:
      return JobState::kAborted;
    case IPP_JSTATE_COMPLETED:
      return JobState::kCompleted;
    default:
      return JobState::kUnknown;
  }
}

}  // namespace

JobStatus ToJobStatus(const JobAttributes& job) {
  JobStatus status;
  status.id = static_cast<uint32_t>(job.id);
  status.state = StateOf(job.state);
  status.documentName = job.name;
  bool done = IsDone(status.state);
  bool queueStopped = false;
  for (const std::string& reason : job.stateReasons) {
    if (reason == "none") continue;
    if (done && reason == "processing-to-stop-point") continue;
    queueStopped = queueStopped || reason == "printer-stopped";
    status.reasons.push_back(reason);
  }
  if (done) {
    if (job.completedAt > 0) {
      // Seconds become milliseconds. The cast comes before the product, since 1700000000 * 1000
      // does not fit in 32 bits.
      status.completedAt = static_cast<int64_t>(job.completedAt) * 1000;
    }
  } else {
    // The printer's state is inferred from the job: a processing job means a busy printer, even
    // with printer-stopped among its reasons.
    int printerState = status.state == JobState::kProcessing
                           ? IPP_PSTATE_PROCESSING
                       : queueStopped ? IPP_PSTATE_STOPPED
                                      : IPP_PSTATE_IDLE;
    status.printerStatus = StatusWords(printerState, job.printerReasons, true);
  }
  // The printer's message wins over the job's own; with neither, status.message stays unset.
  const std::string& message =
      job.printerMessage.empty() ? job.stateMessage : job.printerMessage;
  if (!message.empty()) status.message = message;
  return status;
}

std::string QueueOf(const std::string& printerName) {
  // Without a '/', find gives npos and the whole name is kept.
  return printerName.substr(0, printerName.find('/'));
}

bool IsQueueUri(const std::string& printerUri, const std::string& queue) {
  if (printerUri.empty()) return true;
  size_t scheme = printerUri.find("://");
  size_t resource =
      printerUri.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (resource == std::string::npos) return false;
  std::string path = printerUri.substr(resource);
  // The query is cut before decoding, so an encoded %3F in a name is not mistaken for its start.
  path = path.substr(0, path.find('?'));
  for (const char* prefix : {"/printers/", "/classes/"}) {
    std::string start(prefix);
    if (path.compare(0, start.size(), start) == 0) {
      std::string name;
      if (!PercentDecoded(path.substr(start.size()), &name)) {
        // A name that does not decode is compared as it was written.
        name = path.substr(start.size());
      }
      return strcasecmp(name.c_str(), QueueOf(queue).c_str()) == 0;
    }
  }
  return false;
}

}  // namespace brindlecot
