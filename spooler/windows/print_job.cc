#include "spooler/print_job.h"

#include "spooler/windows/driver_probe.h"
#include "spooler/windows/error_text.h"
#include "spooler/windows/printer_handle.h"

namespace brindlecot {
namespace {

// WritePrinter takes a 32-bit count, and the job is sent in one write.
constexpr uint64_t kLargestJob = 0xFFFFFFFFull;

void AssignText(std::string* errorOut, const char* text) {
  if (errorOut != nullptr) *errorOut = text;
}

}  // namespace

bool RawDataToPrinter(const std::wstring& printerName, const uint8_t* data,
                      uint64_t length, std::string* errorOut) {
  if (data == nullptr || length == 0) {
    AssignText(errorOut, "buff parameter cannot be zero-length");
    return false;
  }
  if (length > kLargestJob) {
    AssignText(errorOut, "Print buffer exceeds Windows spooler size limits");
    return false;
  }

  // Every failure below reads its code first, releases the spooler resources,
  // and only then builds its text: clean-up calls overwrite the last error.
  PrinterHandle printer;
  if (!printer.Open(printerName.c_str())) {
    DWORD code = GetLastError();
    AssignApiError(errorOut, "OpenPrinterW failed", code);
    return false;
  }

  wchar_t docName[] = L"Raw print document";
  wchar_t raw[] = L"RAW";
  wchar_t xpsPass[] = L"XPS_PASS";
  DOC_INFO_1W docInfo = {docName, nullptr,
                         IsVersion4Driver(printerName.c_str()) ? xpsPass : raw};
  if (StartDocPrinterW(printer.get(), 1, reinterpret_cast<LPBYTE>(&docInfo)) ==
      0) {
    DWORD code = GetLastError();
    printer.Close();
    AssignApiError(errorOut, "StartDocPrinterW failed", code);
    return false;
  }

  DWORD written = 0;
  if (!WritePrinter(printer.get(), const_cast<uint8_t*>(data),
                    static_cast<DWORD>(length), &written)) {
    DWORD code = GetLastError();
    EndDocPrinter(printer.get());
    printer.Close();
    AssignApiError(errorOut, "WritePrinter failed", code);
    return false;
  }

  // The spooler completes the job only here; until then nothing prints, so a
  // failure here is a failed job, not a detail of clean-up.
  if (!EndDocPrinter(printer.get())) {
    DWORD code = GetLastError();
    printer.Close();
    AssignApiError(errorOut, "EndDocPrinter failed", code);
    return false;
  }
  printer.Close();

  if (written != length) {
    AssignText(errorOut, "WritePrinter wrote fewer bytes than requested");
    return false;
  }
  return true;
}

}  // namespace brindlecot
