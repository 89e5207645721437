#include "spooler/windows/raw_job.h"

#include <winspool.h>

#include <algorithm>

#include "spooler/print_job.h"
#include "spooler/windows/driver_probe.h"
#include "spooler/windows/printer_handle.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {
namespace {

// WritePrinter takes a 32-bit count.
constexpr uint64_t kLargestJob = 0xFFFFFFFFull;

bool Refuse(SpoolerError* error, ErrorCode cause, const char* text) {
  *error = SpoolerError{cause, text};
  return false;
}

// Called once the handle is closed: the text's own calls would otherwise run
// while it is open, and clean-up calls overwrite the last error, so `code`
// is read before them.
bool CallFailed(SpoolerError* error, ErrorCode cause, const char* context,
                DWORD code) {
  *error = ApiError(context, code, cause);
  return false;
}

}  // namespace

bool RunRawJob(const std::wstring& printerName, const uint8_t* data,
               uint64_t length, const wchar_t* documentName, DWORD* jobId,
               SpoolerError* error) {
  Status bytes = CheckJobBytes(data, length);
  if (!bytes.ok()) {
    *error = bytes.error();
    return false;
  }
  if (length > kLargestJob) {
    return Refuse(error, ErrorCode::kInvalidArgument,
                  "Print buffer exceeds Windows spooler size limits");
  }

  // Every failure below reads its code first and releases the spooler
  // resources, then builds the text.
  PrinterHandle printer;
  if (!printer.Open(printerName.c_str())) {
    DWORD code = GetLastError();
    return CallFailed(error, ErrorCodeOf(code), "OpenPrinterW failed", code);
  }

  wchar_t raw[] = L"RAW";
  wchar_t xpsPass[] = L"XPS_PASS";
  // The spooler takes non-const pointers but does not write through them.
  DOC_INFO_1W docInfo = {const_cast<LPWSTR>(documentName), nullptr,
                         IsVersion4Driver(printer.get()) ? xpsPass : raw};
  DWORD id =
      StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&docInfo));
  if (id == 0) {
    DWORD code = GetLastError();
    printer.Close();
    return CallFailed(error, ErrorCodeOf(code), "StartDocPrinterW failed",
                      code);
  }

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
        return CallFailed(error, ErrorCode::kJobFailed, "WritePrinter failed",
                          code);
      }
      return Refuse(error, ErrorCode::kJobFailed,
                    "WritePrinter wrote fewer bytes than requested");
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
    return CallFailed(error, ErrorCode::kJobFailed, "EndDocPrinter failed",
                      code);
  }
  printer.Close();
  *jobId = id;
  return true;
}

}  // namespace brindlecot
