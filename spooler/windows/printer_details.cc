#include <windows.h>
#include <winspool.h>

#include "spooler/printers.h"
#include "spooler/windows/default_printer.h"
#include "spooler/windows/driver_probe.h"
#include "spooler/windows/print_processor.h"
#include "spooler/windows/printer_handle.h"
#include "spooler/windows/printer_info.h"
#include "spooler/windows/printer_path.h"
#include "spooler/windows/printer_status.h"
#include "spooler/windows/spooler_text.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {

bool DescribePrinterInto(const SpoolerTarget& target,
                         const PrinterName& printerName,
                         PrinterDetails* details, SpoolerError* error) {
  // Opened, and its driver probed on that handle, exactly as a print job
  // does, so that what this says is what a job would meet.
  const std::wstring path = PrinterPath(target, printerName);
  PrinterHandle printer;
  if (!printer.Open(path.c_str())) {
    DWORD code = GetLastError();
    *error = ApiError("OpenPrinterW failed", code);
    return false;
  }

  std::vector<BYTE> buffer;
  PRINTER_INFO_2W info;
  DWORD code = 0;
  if (!ReadPrinterInfo(printer.get(), &buffer, &info, &code)) {
    printer.Close();
    *error = ApiError("GetPrinterW failed", code);
    return false;
  }

  PrinterDetails described;
  // The spooler's own spelling of the name, which the default is compared in.
  described.name = SpoolerText(info.pPrinterName);
  described.driverName = SpoolerText(info.pDriverName);
  described.portName = SpoolerText(info.pPortName);
  described.isNetwork = (info.Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
  described.status = StatusWords(info.Status, info.Attributes);
  described.jobs = info.cJobs;
  // PRINTER_INFO_2W carries no message of the spooler's: message stays none.
  std::optional<DWORD> version = ProbeDriverVersion(printer.get());
  described.driverVersion = version;
  described.datatype = version == DWORD{4} ? "XPS_PASS" : "RAW";
  std::wstring storedName =
      info.pPrinterName != nullptr ? info.pPrinterName : path;
  // A spooler that cannot say (Wine's has no print processor to ask) says
  // nothing of the formats; the rest of the answer stands.
  DWORD unsaid = 0;
  if (!ProcessorDatatypes(path, info.pPrintProcessor,
                          &described.documentFormats, &unsaid)) {
    described.documentFormats.clear();
  }
  buffer.clear();
  printer.Close();

  std::optional<std::wstring> defaultName;
  if (!DefaultPrinterName(&defaultName, &code)) {
    *error = ApiError("GetDefaultPrinterW failed", code);
    return false;
  }
  described.isDefault = defaultName == storedName;
  *details = std::move(described);
  return true;
}

Result<PrinterDetails> DescribePrinter(const SpoolerTarget& target,
                                       const PrinterName& printerName) {
  PrinterDetails details;
  SpoolerError error;
  if (!DescribePrinterInto(target, printerName, &details, &error)) {
    return error;
  }
  return details;
}

}  // namespace brindlecot
