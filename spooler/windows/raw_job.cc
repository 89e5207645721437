// The one raw job behind RawDataToPrinter and SubmitRawJob: open, probe the
// driver on that handle, start, write every byte, end, close. A job prints
// whole or not at all: a write that fails or accepts nothing withdraws the
// job (AbortPrinter) instead of ending it.
#include <windows.h>
#include <winspool.h>

#include <algorithm>

#include "spooler/jobs.h"
#include "spooler/print_job.h"
#include "spooler/windows/printer_handle.h"
#include "spooler/windows/printer_name.h"
#include "spooler/windows/started_jobs.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {
namespace {

// WritePrinter takes a 32-bit count.
constexpr uint64_t kLargestJob = 0xFFFFFFFFull;

// StartDocPrinterW's id for the job, once the spooler took every byte and
// completed it. Every failure reads its code first and releases the spooler
// resources, then builds the text: the text's own calls would otherwise run
// while the handle is open, and clean-up calls overwrite the last error.
Result<DWORD> RunRawJob(const std::wstring& path, const uint8_t* data,
                        uint64_t length, const wchar_t* documentName) {
  PrinterHandle printer;
  Status opened = printer.Open(path);
  if (!opened.ok()) return opened.error();

  // The spooler takes non-const pointers but does not write through them.
  DOC_INFO_1W docInfo = {
      const_cast<LPWSTR>(documentName), nullptr,
      const_cast<LPWSTR>(JobDatatype(DriverVersion(printer.get())))};
  StartedJobNote note(path);
  DWORD id =
      StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&docInfo));
  if (id == 0) {
    DWORD code = GetLastError();
    printer.Close();
    return ApiError("StartDocPrinterW failed", code);
  }
  note.Keep(id);

  // The spooler may take a write in part; what it left is written again.
  // Until EndDocPrinter nothing prints, so a job that cannot be written whole
  // is withdrawn, and the caller may retry without printing twice.
  const uint8_t* next = data;
  uint64_t left = length;
  while (left > 0) {
    DWORD written = 0;
    BOOL ok = WritePrinter(printer.get(), const_cast<uint8_t*>(next),
                           static_cast<DWORD>(left), &written);
    DWORD code = ok ? 0 : GetLastError();
    if (!ok || written == 0) {
      AbortPrinter(printer.get());
      printer.Close();
      if (!ok) {
        return ApiError("WritePrinter failed", code, ErrorCode::kJobFailed);
      }
      return SpoolerError{ErrorCode::kJobFailed,
                          "WritePrinter wrote fewer bytes than requested"};
    }
    // A spooler that claims more than it was given has taken what it was.
    uint64_t taken = std::min<uint64_t>(written, left);
    next += taken;
    left -= taken;
  }

  // The spooler completes the job only here; a failure here is a failed job,
  // not a detail of clean-up.
  if (!EndDocPrinter(printer.get())) {
    DWORD code = GetLastError();
    printer.Close();
    return ApiError("EndDocPrinter failed", code, ErrorCode::kJobFailed);
  }
  printer.Close();
  return id;
}

}  // namespace

Result<uint32_t> SubmitRawJob(const SpoolerTarget& target,
                              const PrinterName& printerName,
                              const uint8_t* data, uint64_t length,
                              const JobOptions& options) {
  Result<std::wstring> documentName =
      Utf8ToWide(options.documentName, "document name");
  if (!documentName.ok()) return documentName.error();
  Status bytes = CheckJobBytes(data, length);
  if (!bytes.ok()) return bytes.error();
  if (length > kLargestJob) {
    return SpoolerError{ErrorCode::kInvalidArgument,
                        "Print buffer exceeds Windows spooler size limits"};
  }
  Result<DWORD> id = RunRawJob(PrinterPath(target, printerName), data, length,
                               documentName.value().c_str());
  if (!id.ok()) return id.error();
  return uint32_t{id.value()};
}

}  // namespace brindlecot
