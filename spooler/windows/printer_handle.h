// An open spooler printer handle that is closed on every way out of a scope,
// a thrown std::bad_alloc included.
#pragma once

#include <windows.h>
#include <winspool.h>

namespace brindlecot {

class PrinterHandle {
 public:
  PrinterHandle() = default;
  ~PrinterHandle() { Close(); }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;

  // OpenPrinterW with the defaults every brindlecot open uses: datatype "RAW",
  // no device mode, PRINTER_ACCESS_USE. False leaves the reason in
  // GetLastError.
  bool Open(const wchar_t* printerName);
  void Close();
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace brindlecot
