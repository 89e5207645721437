// GetPrinters, GetDefaultPrinter and GetPrinterInfo, each in both forms.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/call.h"
#include "binding/module.h"
#include "binding/script_values.h"
#include "spooler/printers.h"

namespace brindlecot {
namespace {

using PrinterList = std::vector<PrinterEntry>;
using DefaultName = std::optional<std::string>;

// [{ name, isDefault, isNetwork }, ...]
Napi::Value PrinterListValue(Napi::Env env, const PrinterList& list) {
  // The lambda makes one object per entry and captures env by value, as it needs it to create each
  // of them.
  return ListValue(env, list, [env](const PrinterEntry& entry) {
    Napi::Object printer = Napi::Object::New(env);
    printer.Set("name", ScriptValue(env, entry.name));
    printer.Set("isDefault", Napi::Boolean::New(env, entry.isDefault));
    printer.Set("isNetwork", Napi::Boolean::New(env, entry.isNetwork));
    return printer;
  });
}

// { name, driverName, driverVersion, datatype, portName, isNetwork,
//   isDefault, status, jobs, message, documentFormats }; driverVersion and
//   message null where the spooler has none.
Napi::Value PrinterInfoValue(Napi::Env env, const PrinterDetails& details) {
  // The keys are the interface script sees, and both forms of GetPrinterInfo build their answer
  // here, so a change shows in the two alike.
  Napi::Object info = Napi::Object::New(env);
  info.Set("name", ScriptValue(env, details.name));
  info.Set("driverName", ScriptValue(env, details.driverName));
  info.Set("driverVersion", ValueOrNull(env, details.driverVersion));
  info.Set("datatype", ScriptValue(env, details.datatype));
  info.Set("portName", ScriptValue(env, details.portName));
  info.Set("isNetwork", Napi::Boolean::New(env, details.isNetwork));
  info.Set("isDefault", Napi::Boolean::New(env, details.isDefault));
  info.Set("status", WordsValue(env, details.status));
  info.Set("jobs", ScriptValue(env, details.jobs));
  info.Set("message", ValueOrNull(env, details.message));
  info.Set("documentFormats", WordsValue(env, details.documentFormats));
  return info;
}

// Extra arguments are ignored.
SpoolerCall<PrinterList> ListCall(const Napi::CallbackInfo&, CallForm) {
  // The form goes unnamed because the query holds no script memory: the same run serves on either
  // thread. The print functions differ, as they pass the form on to JobBytes.
  SpoolerCall<PrinterList> call;
  call.run = ListPrinters;
  call.toScript = PrinterListValue;
  return call;
}

// Finding no default printer is a success with an empty optional, not an error, so script gets
// null rather than an exception or a rejection.
SpoolerCall<DefaultName> DefaultCall(const Napi::CallbackInfo&, CallForm) {
  SpoolerCall<DefaultName> call;
  call.run = FindDefaultPrinter;
  // The template argument picks one function to store; the bare template name would not name a
  // single one.
  call.toScript = ValueOrNull<std::string>;
  return call;
}

// The name is read and converted here, on the script thread.
SpoolerCall<PrinterDetails> DescribeCall(const Napi::CallbackInfo& info,
                                         CallForm) {
  PrinterArgument printer = ReadPrinterArgument(info);
  SpoolerCall<PrinterDetails> call;
  // The name is moved into the lambda, which may run on a pool thread after the script's call has
  // returned; `printer` and `info` no longer exist by then.
  call.run = [name = std::move(printer.name)](const SpoolerTarget& target) {
    return DescribePrinter(target, name);
  };
  call.toScript = PrinterInfoValue;
  return call;
}

}  // namespace

// A const at namespace scope is private to its file unless declared extern first, so the
// declarations in module.h must stay included for module.cc to link to these. No error contract is
// named here, unlike in the print functions, which ask for errors without a code.
const BoundFunction GetPrinters = ScriptFunction<ListCall, CallForm::kPlain>;
// Both forms are made from the same ListCall, so a change to the query or its script value reaches
// the two together.
const BoundFunction GetPrintersAsync =
    ScriptFunction<ListCall, CallForm::kAsync>;
const BoundFunction GetDefaultPrinter =
    ScriptFunction<DefaultCall, CallForm::kPlain>;
const BoundFunction GetDefaultPrinterAsync =
    ScriptFunction<DefaultCall, CallForm::kAsync>;
// ModuleFunctions copies these pointers into its table; a function defined here but not listed
// there is not exported.
const BoundFunction GetPrinterInfo =
    ScriptFunction<DescribeCall, CallForm::kPlain>;
const BoundFunction GetPrinterInfoAsync =
    ScriptFunction<DescribeCall, CallForm::kAsync>;

}  // namespace brindlecot
