// The jobs of a CUPS queue or IPP printer: one Get-Job-Attributes or one
// Get-Jobs request, whatever the jobs' states; a job that is not there costs
// one more, which tells an unknown job from an unknown printer.
#include "spooler/jobs.h"

#include <climits>
#include <string>
#include <utility>

#include "spooler/cups/attributes.h"
#include "spooler/cups/connection.h"
#include "spooler/cups/errors.h"
#include "spooler/cups/job_status.h"
#include "spooler/cups/requests.h"

namespace brindlecot {
namespace {

// The job `jobId` if `printer` has it, else none; a job it does not have is
// an answer only when the printer itself exists.
Result<std::optional<JobAttributes>> FetchJob(Connection& connection,
                                              const PrinterAddress& printer,
                                              uint32_t jobId) {
  std::optional<JobAttributes> none;
  if (jobId <= INT_MAX) {  // IPP's ids are int32
    const Libcups& cups = connection.cups();
    ipp_t* request =
        NewJobRequest(connection, printer, static_cast<int>(jobId));
    Result<OwnedIpp> answer =
        Ask(connection, request, {IPP_STATUS_ERROR_NOT_FOUND});
    if (!answer.ok()) return answer.error();
    std::vector<JobAttributes> jobs = JobsOf(cups, answer.value().get());
    // cupsd finds a job by its id alone, whichever queue the request names;
    // an IPP printer keeps its own jobs, and names itself by its own host.
    if (!jobs.empty() && (printer.direct() ||
                          IsQueueUri(jobs.front().printerUri, printer.queue))) {
      return std::optional<JobAttributes>(std::move(jobs.front()));
    }
  }
  Result<OwnedIpp> exists = AskPrinter(connection, printer, {"printer-name"});
  if (!exists.ok()) return exists.error();
  return none;
}

}  // namespace

Result<JobStatus> QueryJob(const SpoolerTarget& target,
                           const PrinterName& printerName, uint32_t jobId) {
  PrinterAddress printer = AddressOf(printerName);
  Connection connection(target, printer);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  Result<std::optional<JobAttributes>> job =
      FetchJob(connection, printer, jobId);
  if (!job.ok()) return job.error();
  JobStatus status;
  if (job.value()) status = ToJobStatus(*job.value());
  status.id = jobId;
  return status;
}

Result<std::vector<JobStatus>> ListJobs(const SpoolerTarget& target,
                                        const PrinterName& printerName) {
  PrinterAddress printer = AddressOf(printerName);
  Connection connection(target, printer);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  const Libcups& cups = connection.cups();

  Result<OwnedIpp> answer =
      Ask(connection, NewJobsRequest(connection, printer));
  if (!answer.ok()) return answer.error();
  std::vector<JobAttributes> found = JobsOf(cups, answer.value().get());
  std::vector<JobStatus> jobs;
  jobs.reserve(found.size());
  for (const JobAttributes& job : found) {
    JobStatus status = ToJobStatus(job);
    if (!IsDone(status.state)) jobs.push_back(std::move(status));
  }
  return jobs;
}

Result<bool> CancelPrintJob(const SpoolerTarget& target,
                            const PrinterName& printerName, uint32_t jobId) {
  PrinterAddress printer = AddressOf(printerName);
  Connection connection(target, printer);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  const Libcups& cups = connection.cups();

  // Only a job of this queue: cupsd would cancel any job by its id.
  Result<std::optional<JobAttributes>> job =
      FetchJob(connection, printer, jobId);
  if (!job.ok()) return job.error();
  if (!job.value()) return false;
  ipp_t* request = NewPrinterRequest(connection, printer, IPP_OP_CANCEL_JOB);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                     static_cast<int>(jobId));
  // cupsd's default policy asks a client on another host who owns the job.
  connection.OfferPassword();
  // Ended meanwhile ("not possible": already completed) or gone from the
  // history ("not found"): not cancelled by this call.
  Result<OwnedIpp> answer =
      Ask(connection, request,
          {IPP_STATUS_ERROR_NOT_POSSIBLE, IPP_STATUS_ERROR_NOT_FOUND});
  if (!answer.ok()) return answer.error();
  return !Failed(cups.ippGetStatusCode(answer.value().get()));
}

}  // namespace brindlecot
