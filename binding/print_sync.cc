#include "binding/byte_view.h"
#include "binding/print_functions.h"
#include "binding/script_errors.h"
#include "spooler/print_job.h"
#include "spooler/spooler_target.h"

Napi::Value PrintBufferToPrinter(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&]() -> Napi::Value {
    ValidatePrintArguments(info);
    // The script's own memory, not a copy: the argument keeps it alive and
    // nothing else runs on this thread until the job is done.
    ByteView view = ViewOfBytes(env, info[0]);
    brindlecot::PrinterName name =
        brindlecot::ToPrinterName(info[1].As<Napi::String>().Utf8Value());
    brindlecot::UseSpoolerTarget(brindlecot::CurrentSpoolerTarget());
    bool printed =
        brindlecot::RawDataToPrinter(name, view.data, view.length, nullptr);
    return Napi::Boolean::New(env, printed);
  });
}
