#include "binding/arguments.h"
#include "binding/print_functions.h"
#include "binding/script_errors.h"
#include "binding/spooler_call.h"
#include "spooler/print_job.h"

namespace brindlecot {

Napi::Value PrintBufferToPrinter(const Napi::CallbackInfo& info,
                                 const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kOmitted, [&]() -> Napi::Value {
    // The script's own memory, not a copy: the argument keeps it alive and
    // nothing else runs on this thread until the job is done.
    PrintArguments args = ReadPrintArguments(info);
    Status printed = RawDataToPrinter(TargetNow(settings), args.printer.name,
                                      args.bytes.data, args.bytes.length);
    return Napi::Boolean::New(env, printed.ok());
  });
}

}  // namespace brindlecot
