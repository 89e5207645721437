// Jobs on the Windows spooler, once the raw job has submitted them: read
// with GetJobW/EnumJobsW at level 2 and deleted with SetJobW. A job that
// left the queue is an answer (unknown), not a failure.
#include "spooler/jobs.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>

#include "spooler/windows/printer_handle.h"
#include "spooler/windows/printer_name.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/status_words.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {
namespace {

// EnumJobsW's count: every job the queue holds.
constexpr DWORD kEveryJob = 0xFFFFFFFFu;

// What GetJobW and SetJobW leave for a job the queue no longer holds:
// ERROR_INVALID_PARAMETER on Windows; Wine, which forgets a job once it has
// handed it on, sets no code at all, so the thread's earlier one (a wait's
// 258, a failed open's 1801) would stay: each call clears it first.
bool LeftTheQueue(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_SUCCESS;
}

// Opens the job's printer into *printer and reads the job there (GetJobW
// level 2): the job as the queue holds it, nullopt once it left the queue.
Result<std::optional<JobStatus>> OpenJob(PrinterHandle* printer,
                                         const SpoolerTarget& target,
                                         const PrinterName& printerName,
                                         uint32_t jobId) {
  Status opened = printer->Open(PrinterPath(target, printerName));
  if (!opened.ok()) return opened.error();
  std::vector<BYTE> buffer;
  DWORD code = 0;
  if (QueryGrowing(&buffer, &code, [&](LPBYTE data, DWORD size, DWORD* needed) {
        SetLastError(ERROR_SUCCESS);  // Wine fails it without one
        return GetJobW(printer->get(), jobId, 2, data, size, needed);
      })) {
    if (buffer.size() < sizeof(JOB_INFO_2W)) {
      return ApiError("GetJobW failed", ERROR_INSUFFICIENT_BUFFER);
    }
    JOB_INFO_2W info;
    std::memcpy(&info, buffer.data(), sizeof info);
    return std::optional<JobStatus>(JobStatusOf(info));
  }
  if (LeftTheQueue(code)) return std::optional<JobStatus>();
  return ApiError("GetJobW failed", code);
}

// The printer's status words, as GetPrinterInfo gives them.
Result<std::vector<std::string>> ReadPrinterStatus(HANDLE printer) {
  Result<PrinterRecord> record = ReadPrinterInfo(printer);
  if (!record.ok()) return record.error();
  const PRINTER_INFO_2W& info = record.value().info;
  return PrinterStatusWords(info.Status, info.Attributes);
}

}  // namespace

Result<JobStatus> QueryJob(const SpoolerTarget& target,
                           const PrinterName& printerName, uint32_t jobId) {
  PrinterHandle printer;
  Result<std::optional<JobStatus>> job =
      OpenJob(&printer, target, printerName, jobId);
  if (!job.ok()) return job.error();
  JobStatus found = job.value().value_or(JobStatus());
  found.id = jobId;
  Result<std::vector<std::string>> printerStatus =
      ReadPrinterStatus(printer.get());
  if (!printerStatus.ok()) return printerStatus.error();
  found.printerStatus = std::move(printerStatus.value());
  return found;
}

Result<std::vector<JobStatus>> ListJobs(const SpoolerTarget& target,
                                        const PrinterName& printerName) {
  PrinterHandle printer;
  Status opened = printer.Open(PrinterPath(target, printerName));
  if (!opened.ok()) return opened.error();
  std::vector<BYTE> buffer;
  DWORD code = 0;
  DWORD returned = 0;
  if (!QueryGrowing(&buffer, &code,
                    [&](LPBYTE data, DWORD size, DWORD* needed) {
                      SetLastError(ERROR_SUCCESS);  // as for GetJobW
                      return EnumJobsW(printer.get(), 0, kEveryJob, 2, data,
                                       size, needed, &returned);
                    })) {
    if (code == ERROR_SUCCESS) {
      return SpoolerError{ErrorCode::kSpoolerError,
                          "EnumJobsW failed: the spooler listed no jobs and "
                          "gave no reason"};
    }
    return ApiError("EnumJobsW failed", code);
  }
  if (returned > buffer.size() / sizeof(JOB_INFO_2W)) {
    return ApiError("EnumJobsW failed", ERROR_INSUFFICIENT_BUFFER);
  }
  std::vector<JobStatus> listed;
  for (DWORD i = 0; i < returned; ++i) {
    JOB_INFO_2W info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    JobStatus status = JobStatusOf(info);
    if (!IsDone(status.state)) listed.push_back(std::move(status));
  }
  Result<std::vector<std::string>> printerStatus =
      ReadPrinterStatus(printer.get());
  if (!printerStatus.ok()) return printerStatus.error();
  for (JobStatus& status : listed) status.printerStatus = printerStatus.value();
  return listed;
}

Result<bool> CancelPrintJob(const SpoolerTarget& target,
                            const PrinterName& printerName, uint32_t jobId) {
  PrinterHandle printer;
  Result<std::optional<JobStatus>> job =
      OpenJob(&printer, target, printerName, jobId);
  if (!job.ok()) return job.error();
  // A printed job kept in the queue is not cancelled by deleting its record.
  if (!job.value() || IsDone(job.value()->state)) return false;
  SetLastError(ERROR_SUCCESS);  // as for GetJobW
  if (!SetJobW(printer.get(), jobId, 0, nullptr, JOB_CONTROL_DELETE)) {
    DWORD code = GetLastError();
    // Ended between the two calls.
    if (LeftTheQueue(code)) return false;
    return ApiError("SetJobW failed", code);
  }
  return true;
}

}  // namespace brindlecot
