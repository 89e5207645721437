#include "spooler/windows/printer_handle.h"

namespace brindlecot {

bool PrinterHandle::Open(const wchar_t* printerName) {
  wchar_t datatype[] = L"RAW";
  PRINTER_DEFAULTSW defaults = {datatype, nullptr, PRINTER_ACCESS_USE};
  // The spooler takes non-const pointers but does not write through them.
  return OpenPrinterW(const_cast<LPWSTR>(printerName), &handle_, &defaults) !=
         FALSE;
}

void PrinterHandle::Close() {
  if (handle_ == nullptr) return;
  ClosePrinter(handle_);
  handle_ = nullptr;
}

}  // namespace brindlecot
