// GetPrinters, GetDefaultPrinter and GetPrinterInfo, each in both forms.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/print_functions.h"
#include "binding/printer_values.h"
#include "binding/script_errors.h"
#include "binding/spooler_query.h"
#include "spooler/printers.h"

namespace {

using PrinterList = std::vector<brindlecot::PrinterEntry>;
using DefaultName = std::optional<std::string>;

SpoolerQueryRun<PrinterList> ListQuery() { return brindlecot::ListPrinters; }

SpoolerQueryRun<DefaultName> DefaultQuery() {
  return brindlecot::FindDefaultPrinter;
}

// The name is read and converted here, on the script thread.
SpoolerQueryRun<brindlecot::PrinterDetails> DescribeQuery(
    const Napi::CallbackInfo& info) {
  ValidatePrinterNameArgument(info);
  brindlecot::PrinterName name =
      brindlecot::ToPrinterName(info[0].As<Napi::String>().Utf8Value());
  return [name = std::move(name)](brindlecot::PrinterDetails* details,
                                  std::string* errorOut) {
    return brindlecot::DescribePrinter(name, details, errorOut);
  };
}

}  // namespace

Napi::Value GetPrinters(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&] {
    return AnswerNow<PrinterList>(env, ListQuery(), PrinterListValue);
  });
}

Napi::Value GetPrintersAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&] {
    return AnswerLater<PrinterList>(env, ListQuery(), PrinterListValue);
  });
}

Napi::Value GetDefaultPrinter(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&] {
    return AnswerNow<DefaultName>(env, DefaultQuery(), DefaultPrinterValue);
  });
}

Napi::Value GetDefaultPrinterAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&] {
    return AnswerLater<DefaultName>(env, DefaultQuery(), DefaultPrinterValue);
  });
}

Napi::Value GetPrinterInfo(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&] {
    return AnswerNow<brindlecot::PrinterDetails>(env, DescribeQuery(info),
                                                 PrinterInfoValue);
  });
}

Napi::Value GetPrinterInfoAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&] {
    return AnswerLater<brindlecot::PrinterDetails>(env, DescribeQuery(info),
                                                   PrinterInfoValue);
  });
}
