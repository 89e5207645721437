// The module's face toward script: registration, the two print functions and
// the printer queries. Each function reads its arguments through
// binding/arguments.h and runs its body under WithScriptErrors.
#pragma once

#include <napi.h>

#include "binding/bound_function.h"

namespace brindlecot {

// Sets every function of ModuleFunctions() on `exports`, bound to the
// default settings, then the Spooler class (binding/spooler_object.h), and
// returns the same exports object.
Napi::Object InitModule(Napi::Env env, Napi::Object exports);

// (buff, printername) -> boolean. Runs the job on the script thread.
Napi::Value PrintBufferToPrinter(const Napi::CallbackInfo& info,
                                 const SpoolerSettings& settings);

// (buff, printername) -> Promise<undefined>. Copies the bytes and runs the job
// on the host's worker pool.
Napi::Value PrintBufferToPrinterAsync(const Napi::CallbackInfo& info,
                                      const SpoolerSettings& settings);

// GetPrinters() -> Printer[], GetDefaultPrinter() -> string | null (extra
// arguments ignored) and GetPrinterInfo(printername) -> PrinterInfo, each
// plain and ...Async, added in that order.
void AddPrinterQueries(FunctionList* functions);

}  // namespace brindlecot
