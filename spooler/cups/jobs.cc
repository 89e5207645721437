// The jobs of a CUPS queue, each call on a connection of its own: one
// Get-Job-Attributes request for a job that prints or has ended, one more
// (Get-Printer-Attributes) for the queue of a job that waits.
#include "spooler/jobs.h"

#include <climits>
#include <string>
#include <utility>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/job_status.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/session.h"

namespace brindlecot {
namespace {

constexpr const char* kJobAttributes[] = {
    "job-id",
    "job-state",
    "job-state-reasons",
    "job-name",
    "job-printer-uri",
    "job-printer-state-reasons",
    "job-printer-state-message",
    "job-state-message",
    "time-at-completed",
    "date-time-at-completed",
};
constexpr const char* kQueueAttributes[] = {
    "printer-state",
    "printer-state-reasons",
    "printer-is-accepting-jobs",
    "printer-state-message",
};
template <size_t N>
void AskFor(const Libcups& cups, ipp_t* request,
            const char* const (&names)[N]) {
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", static_cast<int>(N), nullptr,
                     names);
}

std::string StringOf(const Libcups& cups, ipp_attribute_t* attribute,
                     int element = 0) {
  const char* value = cups.ippGetString(attribute, element, nullptr);
  return value != nullptr ? value : "";
}

std::vector<std::string> StringsOf(const Libcups& cups,
                                   ipp_attribute_t* attribute) {
  std::vector<std::string> values;
  for (int i = 0; i < cups.ippGetCount(attribute); ++i) {
    values.push_back(StringOf(cups, attribute, i));
  }
  return values;
}

void ReadJobAttribute(const Libcups& cups, ipp_attribute_t* attribute,
                      JobAttributes* job) {
  std::string name = cups.ippGetName(attribute);
  if (name == "job-id") {
    job->id = cups.ippGetInteger(attribute, 0);
  } else if (name == "job-state") {
    job->state = cups.ippGetInteger(attribute, 0);
  } else if (name == "job-state-reasons") {
    job->stateReasons = StringsOf(cups, attribute);
  } else if (name == "job-name") {
    const char* value = cups.ippGetString(attribute, 0, nullptr);
    if (value != nullptr) job->name = value;
  } else if (name == "job-printer-uri") {
    job->printerUri = StringOf(cups, attribute);
  } else if (name == "job-printer-state-reasons") {
    job->printerReasons = StringsOf(cups, attribute);
  } else if (name == "job-printer-state-message") {
    job->printerMessage = StringOf(cups, attribute);
  } else if (name == "job-state-message") {
    job->stateMessage = StringOf(cups, attribute);
  } else if (name == "time-at-completed") {
    // cupsd counts from 1970; an IPP printer from its own start, which only
    // the date form below places in time.
    if (job->completedAt == 0) {
      job->completedAt = cups.ippGetInteger(attribute, 0);  // 0: no-value
    }
  } else if (name == "date-time-at-completed") {
    if (cups.ippGetValueTag(attribute) == IPP_TAG_DATE) {
      job->completedAt =
          static_cast<int>(cups.ippDateToTime(cups.ippGetDate(attribute, 0)));
    }
  }
}

// Every job of an answer, in its order: each job is one group of job
// attributes.
std::vector<JobAttributes> JobsOf(const Libcups& cups, ipp_t* response) {
  std::vector<JobAttributes> jobs;
  bool inJob = false;
  for (ipp_attribute_t* attribute = cups.ippFirstAttribute(response);
       attribute != nullptr; attribute = cups.ippNextAttribute(response)) {
    if (cups.ippGetGroupTag(attribute) != IPP_TAG_JOB ||
        cups.ippGetName(attribute) == nullptr) {
      inJob = false;
      continue;
    }
    if (!inJob) jobs.emplace_back();
    inJob = true;
    ReadJobAttribute(cups, attribute, &jobs.back());
  }
  return jobs;
}

enum class Lookup { kFound, kNotOnQueue, kFailed };

// The job `jobId` if the session's printer has it. kNotOnQueue says nothing
// of whether the printer exists.
Lookup FetchJob(const Session& session, uint32_t jobId, JobAttributes* job,
                SpoolerError* error) {
  if (jobId > INT_MAX) return Lookup::kNotOnQueue;  // IPP's ids are int32
  const Libcups& cups = session.cups();
  ipp_t* request = session.PrinterRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                     static_cast<int>(jobId));
  AskFor(cups, request, kJobAttributes);
  ipp_status_t answered;
  OwnedIpp response =
      session.Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &answered);
  if (response == nullptr) {
    return answered == IPP_STATUS_ERROR_NOT_FOUND ? Lookup::kNotOnQueue
                                                  : Lookup::kFailed;
  }
  std::vector<JobAttributes> jobs = JobsOf(cups, response.get());
  // cupsd finds a job by its id alone, whichever queue the request names;
  // an IPP printer keeps its own jobs, and names itself by its own host.
  if (jobs.empty() ||
      (!session.address().direct() &&
       !IsQueueUri(jobs.front().printerUri, session.address().queue))) {
    return Lookup::kNotOnQueue;
  }
  *job = std::move(jobs.front());
  return Lookup::kFound;
}

bool FetchQueueState(const Session& session, QueueState* state,
                     SpoolerError* error) {
  const Libcups& cups = session.cups();
  ipp_t* request = session.PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  AskFor(cups, request, kQueueAttributes);
  OwnedIpp response = session.Ask(request, error);
  if (response == nullptr) return false;
  for (ipp_attribute_t* attribute = cups.ippFirstAttribute(response.get());
       attribute != nullptr;
       attribute = cups.ippNextAttribute(response.get())) {
    const char* name = cups.ippGetName(attribute);
    if (name == nullptr) continue;
    std::string key = name;
    if (key == "printer-state") {
      state->state = cups.ippGetInteger(attribute, 0);
    } else if (key == "printer-state-reasons") {
      state->reasons = JoinedByCommas(StringsOf(cups, attribute));
    } else if (key == "printer-is-accepting-jobs") {
      state->accepting = cups.ippGetBoolean(attribute, 0) != 0;
    } else if (key == "printer-state-message") {
      state->message = StringOf(cups, attribute);
    }
  }
  return true;
}

// The job `jobId` if the named printer has it. A job it does not have is an
// answer only when the printer itself exists; otherwise kFailed, with why.
Lookup FetchQueueJob(const Session& session, uint32_t jobId, JobAttributes* job,
                     SpoolerError* error) {
  Lookup found = FetchJob(session, jobId, job, error);
  if (found != Lookup::kNotOnQueue) return found;
  if (session.address().direct()) {
    QueueState state;
    return FetchQueueState(session, &state, error) ? found : Lookup::kFailed;
  }
  if (session.HasQueue(error)) return found;
  return Lookup::kFailed;
}

}  // namespace

bool QueryJobInto(const SpoolerTarget& target, const PrinterName& printerName,
                  uint32_t jobId, JobStatus* status, SpoolerError* error) {
  Session session(target, printerName);
  if (!session.Open(error)) return false;

  JobAttributes job;
  switch (FetchQueueJob(session, jobId, &job, error)) {
    case Lookup::kFailed:
      return false;
    case Lookup::kNotOnQueue:
      *status = JobStatus{};
      status->id = jobId;
      status->state = JobState::kUnknown;
      return true;
    case Lookup::kFound:
      break;
  }
  QueueState state;
  bool waits = NeedsQueueState(job.state);
  if (waits && !FetchQueueState(session, &state, error)) {
    return false;
  }
  *status = ToJobStatus(job, waits ? &state : nullptr);
  status->id = jobId;
  return true;
}

bool ListJobsInto(const SpoolerTarget& target, const PrinterName& printerName,
                  std::vector<JobStatus>* jobs, SpoolerError* error) {
  Session session(target, printerName);
  if (!session.Open(error)) return false;
  const Libcups& cups = session.cups();

  ipp_t* request = session.PrinterRequest(IPP_OP_GET_JOBS);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs",
                    nullptr, "not-completed");
  AskFor(cups, request, kJobAttributes);
  OwnedIpp response = session.Ask(request, error);
  if (response == nullptr) return false;
  std::vector<JobAttributes> found = JobsOf(cups, response.get());
  response.reset();

  QueueState state;
  bool waits = false;
  for (const JobAttributes& job : found)
    waits = waits || NeedsQueueState(job.state);
  if (waits && !FetchQueueState(session, &state, error)) {
    return false;
  }
  std::vector<JobStatus> result;
  result.reserve(found.size());
  for (const JobAttributes& job : found) {
    JobStatus status = ToJobStatus(job, waits ? &state : nullptr);
    if (!IsDone(status.state)) result.push_back(std::move(status));
  }
  *jobs = std::move(result);
  return true;
}

bool CancelPrintJobInto(const SpoolerTarget& target,
                        const PrinterName& printerName, uint32_t jobId,
                        bool* canceled, SpoolerError* error) {
  Session session(target, printerName);
  if (!session.Open(error)) return false;
  const Libcups& cups = session.cups();

  // Only a job of this queue: cupsd would cancel any job by its id.
  JobAttributes job;
  switch (FetchQueueJob(session, jobId, &job, error)) {
    case Lookup::kFailed:
      return false;
    case Lookup::kNotOnQueue:
      *canceled = false;
      return true;
    case Lookup::kFound:
      break;
  }
  ipp_t* request = session.PrinterRequest(IPP_OP_CANCEL_JOB);
  // cupsd's default policy asks a client on another host who owns the job.
  session.OfferPassword();
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                     static_cast<int>(jobId));
  // Ended meanwhile ("not possible": already completed) or gone from the
  // history ("not found"): not cancelled by this call.
  ipp_status_t status;
  OwnedIpp response = session.Ask(
      request, error,
      {IPP_STATUS_ERROR_NOT_POSSIBLE, IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr) {
    if (status != IPP_STATUS_ERROR_NOT_POSSIBLE &&
        status != IPP_STATUS_ERROR_NOT_FOUND) {
      return false;
    }
    *canceled = false;
    return true;
  }
  *canceled = true;
  return true;
}

Result<JobStatus> QueryJob(const SpoolerTarget& target,
                           const PrinterName& printerName, uint32_t jobId) {
  JobStatus status;
  SpoolerError error;
  if (!QueryJobInto(target, printerName, jobId, &status, &error)) return error;
  return status;
}

Result<std::vector<JobStatus>> ListJobs(const SpoolerTarget& target,
                                        const PrinterName& printerName) {
  std::vector<JobStatus> jobs;
  SpoolerError error;
  if (!ListJobsInto(target, printerName, &jobs, &error)) return error;
  return jobs;
}

Result<bool> CancelPrintJob(const SpoolerTarget& target,
                            const PrinterName& printerName, uint32_t jobId) {
  bool canceled = false;
  SpoolerError error;
  if (!CancelPrintJobInto(target, printerName, jobId, &canceled, &error)) {
    return error;
  }
  return canceled;
}

}  // namespace brindlecot
