// An open spooler printer, and what is read through its handle: its
// PRINTER_INFO_2W and its driver's version. Every call that reaches a printer
// opens it here, and asks on the handle it opened; nothing is kept between
// calls.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <optional>
#include <string>
#include <vector>

#include "spooler/result.h"

namespace brindlecot {

// Closed on every way out of a scope, a thrown std::bad_alloc included.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  ~PrinterHandle() { Close(); }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;

  // OpenPrinterW with the defaults every brindlecot open uses: datatype "RAW",
  // no device mode, PRINTER_ACCESS_USE. Fails as "OpenPrinterW failed: ...".
  Status Open(const std::wstring& path);
  void Close();
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// A printer's PRINTER_INFO_2W as GetPrinterW gave it. The record's strings
// point into `buffer`, which a move keeps in place and a copy would not.
struct PrinterRecord {
  PrinterRecord() = default;
  PrinterRecord(PrinterRecord&&) = default;
  PrinterRecord& operator=(PrinterRecord&&) = default;
  PrinterRecord(const PrinterRecord&) = delete;
  PrinterRecord& operator=(const PrinterRecord&) = delete;

  std::vector<BYTE> buffer;
  PRINTER_INFO_2W info{};
};

// GetPrinterW at level 2, asked again while the record grows between the size
// query and the fill. Fails as "GetPrinterW failed: ...", with
// ERROR_INSUFFICIENT_BUFFER for an answer too short to hold the record.
Result<PrinterRecord> ReadPrinterInfo(HANDLE printer);

// The version the driver of the open printer reports (DRIVER_INFO_2W's
// cVersion); nullopt when any step of asking fails.
std::optional<DWORD> DriverVersion(HANDLE printer);

// What a raw job to a printer whose driver has that version is sent as:
// "XPS_PASS", version 4's pass-through, else "RAW".
const wchar_t* JobDatatype(std::optional<DWORD> driverVersion);

}  // namespace brindlecot
