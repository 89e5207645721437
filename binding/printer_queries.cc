// GetPrinters, GetDefaultPrinter and GetPrinterInfo, each in both forms.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/both_forms.h"
#include "binding/print_functions.h"
#include "binding/printer_values.h"
#include "spooler/printers.h"

namespace brindlecot {
namespace {

using PrinterList = std::vector<PrinterEntry>;
using DefaultName = std::optional<std::string>;

// Extra arguments are ignored.
SpoolerCall<PrinterList> ListCall(const Napi::CallbackInfo&, Form) {
  // Nothing is read from the call, so the query itself serves as the run, with no lambda around
  // it.
  SpoolerCall<PrinterList> call;
  call.codes = Codes::kAttached;
  call.run = ListPrinters;
  call.toScript = PrinterListValue;
  return call;
}

// The run yields an optional name; an empty one is no error and reaches script as null through
// DefaultPrinterValue.
SpoolerCall<DefaultName> DefaultCall(const Napi::CallbackInfo&, Form) {
  SpoolerCall<DefaultName> call;
  call.codes = Codes::kAttached;
  call.run = FindDefaultPrinter;
  call.toScript = DefaultPrinterValue;
  return call;
}

// The name is read and converted here, on the script thread.
SpoolerCall<PrinterDetails> DescribeCall(const Napi::CallbackInfo& info, Form) {
  PrinterArgument printer = ReadPrinterArgument(info);
  SpoolerCall<PrinterDetails> call;
  call.codes = Codes::kAttached;
  // The lambda owns the name, because in the asynchronous form it runs after the script's call has
  // returned and its arguments are gone.
  call.run = [name = std::move(printer.name)](const SpoolerTarget& target) {
    return DescribePrinter(target, name);
  };
  call.toScript = PrinterInfoValue;
  return call;
}

}  // namespace

// The order of these lines is the order in which the functions enter the list, and so the order
// script sees them in.
void AddPrinterQueries(FunctionList* functions) {
  AddBothForms<ListCall>(functions, "GetPrinters");
  AddBothForms<DefaultCall>(functions, "GetDefaultPrinter");
  AddBothForms<DescribeCall>(functions, "GetPrinterInfo");
}

}  // namespace brindlecot
