// GetPrinters, GetDefaultPrinter and GetPrinterInfo, each in both forms.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/print_functions.h"
#include "binding/printer_values.h"
#include "binding/script_errors.h"
#include "binding/spooler_call.h"
#include "spooler/printers.h"

namespace brindlecot {
namespace {

using PrinterList = std::vector<PrinterEntry>;
using DefaultName = std::optional<std::string>;

SpoolerCall<PrinterList> ListCall() {
  SpoolerCall<PrinterList> call;
  call.codes = Codes::kAttached;
  call.run = [](const SpoolerTarget& target, PrinterList* list,
                SpoolerError* error) {
    return ListPrinters(target, list, error);
  };
  call.toScript = PrinterListValue;
  return call;
}

SpoolerCall<DefaultName> DefaultCall() {
  SpoolerCall<DefaultName> call;
  call.codes = Codes::kAttached;
  call.run = [](const SpoolerTarget& target, DefaultName* name,
                SpoolerError* error) {
    return FindDefaultPrinter(target, name, error);
  };
  call.toScript = DefaultPrinterValue;
  return call;
}

// The name is read and converted here, on the script thread.
SpoolerCall<PrinterDetails> DescribeCall(const Napi::CallbackInfo& info) {
  PrinterArgument printer = ReadPrinterArgument(info);
  SpoolerCall<PrinterDetails> call;
  call.codes = Codes::kAttached;
  call.run = [name = std::move(printer.name)](const SpoolerTarget& target,
                                              PrinterDetails* details,
                                              SpoolerError* error) {
    return DescribePrinter(target, name, details, error);
  };
  call.toScript = PrinterInfoValue;
  return call;
}

}  // namespace

Napi::Value GetPrinters(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerNow(env, ListCall(), ModuleTarget());
  });
}

Napi::Value GetPrintersAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerLater(env, ListCall(), ModuleTarget());
  });
}

Napi::Value GetDefaultPrinter(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerNow(env, DefaultCall(), ModuleTarget());
  });
}

Napi::Value GetDefaultPrinterAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerLater(env, DefaultCall(), ModuleTarget());
  });
}

Napi::Value GetPrinterInfo(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerNow(env, DescribeCall(info), ModuleTarget());
  });
}

Napi::Value GetPrinterInfoAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerLater(env, DescribeCall(info), ModuleTarget());
  });
}

}  // namespace brindlecot
