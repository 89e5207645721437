// Jobs on the Windows spooler: submitted through the one raw job, then read
// with GetJobW/EnumJobsW at level 2 and deleted with SetJobW. A job that
// left the queue is an answer (unknown), not a failure.
#include "spooler/jobs.h"

#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <stdexcept>

#include "spooler/windows/error_text.h"
#include "spooler/windows/job_status.h"
#include "spooler/windows/printer_handle.h"
#include "spooler/windows/printer_info.h"
#include "spooler/windows/printer_path.h"
#include "spooler/windows/printer_status.h"
#include "spooler/windows/raw_job.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/spooler_text.h"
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

bool Fail(SpoolerError* error, SpoolerError failure) {
  *error = std::move(failure);
  return false;
}

bool Open(PrinterHandle* printer, const SpoolerTarget& target,
          const PrinterName& printerName, SpoolerError* error) {
  if (printer->Open(PrinterPath(target, printerName).c_str())) return true;
  DWORD code = GetLastError();
  return Fail(error, ApiError("OpenPrinterW failed", code));
}

// GetJobW level 2. False with *code when the spooler refused.
bool ReadJob(HANDLE printer, uint32_t jobId, std::vector<BYTE>* buffer,
             DWORD* code) {
  if (!QueryGrowing(buffer, code, [&](LPBYTE data, DWORD size, DWORD* needed) {
        SetLastError(ERROR_SUCCESS);  // Wine fails it without setting one
        return GetJobW(printer, jobId, 2, data, size, needed);
      })) {
    return false;
  }
  if (buffer->size() < sizeof(JOB_INFO_2W)) {
    *code = ERROR_INSUFFICIENT_BUFFER;
    return false;
  }
  return true;
}

// The printer's status words, as GetPrinterInfo gives them.
bool ReadPrinterStatus(HANDLE printer, std::vector<std::string>* words,
                       SpoolerError* error) {
  std::vector<BYTE> buffer;
  PRINTER_INFO_2W info;
  DWORD code = 0;
  if (!ReadPrinterInfo(printer, &buffer, &info, &code)) {
    return Fail(error, ApiError("GetPrinterW failed", code));
  }
  *words = StatusWords(info.Status, info.Attributes);
  return true;
}

JobStatus StatusOf(const JOB_INFO_2W& info) {
  JobStatus status;
  status.id = info.JobId;
  if (info.pDocument != nullptr)
    status.documentName = SpoolerText(info.pDocument);
  status.state = JobStateOf(info.Status);
  status.reasons = JobStatusWords(info.Status);
  if (info.pStatus != nullptr && *info.pStatus != 0) {
    status.message = SpoolerText(info.pStatus);
  }
  return status;
}

}  // namespace

bool SubmitRawJobInto(const SpoolerTarget& target,
                      const PrinterName& printerName, const uint8_t* data,
                      uint64_t length, const JobOptions& options,
                      uint32_t* jobId, SpoolerError* error) {
  std::wstring wideName;
  try {
    wideName = Utf8ToWide(options.documentName);
  } catch (const std::runtime_error&) {
    return Fail(error, SpoolerError{ErrorCode::kInvalidArgument,
                                    "Failed to convert document name to "
                                    "UTF-16"});
  }
  DWORD id = 0;
  if (!RunRawJob(PrinterPath(target, printerName), data, length,
                 wideName.c_str(), &id, error)) {
    return false;
  }
  *jobId = id;
  return true;
}

bool QueryJobInto(const SpoolerTarget& target, const PrinterName& printerName,
                  uint32_t jobId, JobStatus* status, SpoolerError* error) {
  PrinterHandle printer;
  if (!Open(&printer, target, printerName, error)) return false;
  std::vector<BYTE> buffer;
  DWORD code = 0;
  JobStatus found;
  if (ReadJob(printer.get(), jobId, &buffer, &code)) {
    JOB_INFO_2W info;
    std::memcpy(&info, buffer.data(), sizeof info);
    found = StatusOf(info);
  } else if (!LeftTheQueue(code)) {
    printer.Close();
    return Fail(error, ApiError("GetJobW failed", code));
  }
  found.id = jobId;
  buffer.clear();
  if (!ReadPrinterStatus(printer.get(), &found.printerStatus, error)) {
    return false;
  }
  printer.Close();
  *status = std::move(found);
  return true;
}

bool ListJobsInto(const SpoolerTarget& target, const PrinterName& printerName,
                  std::vector<JobStatus>* jobs, SpoolerError* error) {
  PrinterHandle printer;
  if (!Open(&printer, target, printerName, error)) return false;
  std::vector<BYTE> buffer;
  DWORD code = 0;
  DWORD returned = 0;
  if (!QueryGrowing(&buffer, &code,
                    [&](LPBYTE data, DWORD size, DWORD* needed) {
                      SetLastError(ERROR_SUCCESS);  // as for GetJobW
                      return EnumJobsW(printer.get(), 0, kEveryJob, 2, data,
                                       size, needed, &returned);
                    })) {
    printer.Close();
    if (code == ERROR_SUCCESS) {
      return Fail(error,
                  SpoolerError{ErrorCode::kSpoolerError,
                               "EnumJobsW failed: the spooler listed no jobs "
                               "and gave no reason"});
    }
    return Fail(error, ApiError("EnumJobsW failed", code));
  }
  if (returned > buffer.size() / sizeof(JOB_INFO_2W)) {
    printer.Close();
    return Fail(error, ApiError("EnumJobsW failed", ERROR_INSUFFICIENT_BUFFER));
  }
  std::vector<JobStatus> listed;
  for (DWORD i = 0; i < returned; ++i) {
    JOB_INFO_2W info;
    std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
    JobStatus status = StatusOf(info);
    if (!IsDone(status.state)) listed.push_back(std::move(status));
  }
  buffer.clear();
  std::vector<std::string> printerStatus;
  if (!ReadPrinterStatus(printer.get(), &printerStatus, error)) return false;
  printer.Close();
  for (JobStatus& status : listed) status.printerStatus = printerStatus;
  *jobs = std::move(listed);
  return true;
}

bool CancelPrintJobInto(const SpoolerTarget& target,
                        const PrinterName& printerName, uint32_t jobId,
                        bool* canceled, SpoolerError* error) {
  PrinterHandle printer;
  if (!Open(&printer, target, printerName, error)) return false;
  std::vector<BYTE> buffer;
  DWORD code = 0;
  if (!ReadJob(printer.get(), jobId, &buffer, &code)) {
    printer.Close();
    if (!LeftTheQueue(code))
      return Fail(error, ApiError("GetJobW failed", code));
    *canceled = false;
    return true;
  }
  JOB_INFO_2W info;
  std::memcpy(&info, buffer.data(), sizeof info);
  // A printed job kept in the queue is not cancelled by deleting its record.
  if (IsDone(JobStateOf(info.Status))) {
    printer.Close();
    *canceled = false;
    return true;
  }
  buffer.clear();
  SetLastError(ERROR_SUCCESS);  // as for GetJobW
  if (!SetJobW(printer.get(), jobId, 0, nullptr, JOB_CONTROL_DELETE)) {
    code = GetLastError();
    printer.Close();
    // Ended between the two calls.
    if (!LeftTheQueue(code))
      return Fail(error, ApiError("SetJobW failed", code));
    *canceled = false;
    return true;
  }
  printer.Close();
  *canceled = true;
  return true;
}

Result<uint32_t> SubmitRawJob(const SpoolerTarget& target,
                              const PrinterName& printerName,
                              const uint8_t* data, uint64_t length,
                              const JobOptions& options) {
  uint32_t jobId = 0;
  SpoolerError error;
  if (!SubmitRawJobInto(target, printerName, data, length, options, &jobId,
                        &error)) {
    return error;
  }
  return jobId;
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
