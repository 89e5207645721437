// PrintBufferToPrinter and PrintBufferToPrinterAsync: the module's first two
// functions, with the contract they have always had. Their errors carry no
// code; the plain form answers false when the spooler refused, the ...Async
// form rejects with the spooler's text.
#include <utility>

#include "binding/arguments.h"
#include "binding/call.h"
#include "binding/module.h"
#include "spooler/print_job.h"

namespace brindlecot {
namespace {

SpoolerRun<Done> PrintRun(const Napi::CallbackInfo& info, CallForm form) {
  PrintArguments args = ReadPrintArguments(info);
  return [name = std::move(args.printer.name),
          bytes = JobBytes(args.bytes, form)](const SpoolerTarget& target) {
    return RawDataToPrinter(target, name, bytes.data(), bytes.size());
  };
}

SpoolerCall<bool> PrintCall(const Napi::CallbackInfo& info, CallForm form) {
  SpoolerCall<bool> call;
  call.run = [print = PrintRun(info, form)](
                 const SpoolerTarget& target) -> Result<bool> {
    return print(target).ok();
  };
  call.toScript = [](Napi::Env env, const bool& printed) -> Napi::Value {
    return Napi::Boolean::New(env, printed);
  };
  return call;
}

SpoolerCall<Done> PrintAsyncCall(const Napi::CallbackInfo& info,
                                 CallForm form) {
  SpoolerCall<Done> call;
  call.run = PrintRun(info, form);
  call.toScript = [](Napi::Env env, const Done&) { return env.Undefined(); };
  call.fallbackText =
      "Call to brindlecot::RawDataToPrinter(...) returned FALSE";
  return call;
}

}  // namespace

const BoundFunction PrintBufferToPrinter =
    ScriptFunction<PrintCall, CallForm::kPlain, ErrorContract::kWithoutCode>;
const BoundFunction PrintBufferToPrinterAsync =
    ScriptFunction<PrintAsyncCall, CallForm::kAsync,
                   ErrorContract::kWithoutCode>;

}  // namespace brindlecot
