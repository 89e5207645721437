/*
 * Owns one open printer handle and reads the printer's record and driver version through a handle
 * the caller passes in. Both reads go through QueryGrowing, then check the size before copying
 * anything out of the bytes. The driver version in turn picks the datatype for a job.
 */
#include "spooler/windows/printer_handle.h"

#include <cstring>

#include "spooler/windows/spooler_query.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {

Status PrinterHandle::Open(const std::wstring& path) {
  // Opening again first releases the handle already held, which would otherwise leak.
  Close();
  wchar_t datatype[] = L"RAW";
  PRINTER_DEFAULTSW defaults = {datatype, nullptr, PRINTER_ACCESS_USE};
  // The spooler takes non-const pointers but does not write through them.
  if (!OpenPrinterW(const_cast<LPWSTR>(path.c_str()), &handle_, &defaults)) {
    // Keeps a failed open from leaving a value that Close would pass to ClosePrinter.
    handle_ = nullptr;
    return ApiError("OpenPrinterW failed", GetLastError());
  }
  return Done{};
}

void PrinterHandle::Close() {
  // Makes a second Close harmless, as when the destructor follows an explicit one.
  if (handle_ == nullptr) return;
  ClosePrinter(handle_);
  handle_ = nullptr;
}

Result<PrinterRecord> ReadPrinterInfo(HANDLE printer) {
  PrinterRecord record;
  DWORD code = 0;
  if (!QueryGrowing(&record.buffer, &code,
                    [&](LPBYTE data, DWORD size, DWORD* needed) {
                      return GetPrinterW(printer, 2, data, size, needed);
                    })) {
    return ApiError("GetPrinterW failed", code);
  }
  if (record.buffer.size() < sizeof record.info) {
    return ApiError("GetPrinterW failed", ERROR_INSUFFICIENT_BUFFER);
  }
  // Copied out, as the buffer carries no alignment promise.
  std::memcpy(&record.info, record.buffer.data(), sizeof record.info);
  // Leaves by move, so the string pointers in info still point into the buffer.
  return record;
}

std::optional<DWORD> DriverVersion(HANDLE printer) {
  std::vector<BYTE> info;
  DWORD code = 0;
  DWORD version = 0;
  if (!QueryGrowing(&info, &code,
                    [&](LPBYTE data, DWORD size, DWORD* needed) {
                      return GetPrinterDriverW(printer, nullptr, 2, data, size,
                                               needed);
                    }) ||
      info.size() < sizeof version) {
    return std::nullopt;
  }
  // cVersion is the record's first field; copied out, as the buffer carries
  // no alignment promise.
  std::memcpy(&version, info.data(), sizeof version);
  return version;
}

// An empty version never equals 4, so a failed probe gives "RAW".
const wchar_t* JobDatatype(std::optional<DWORD> driverVersion) {
  return driverVersion == DWORD{4} ? L"XPS_PASS" : L"RAW";
}

}  // namespace brindlecot
