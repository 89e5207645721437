// The module's face toward script: registration, the two print functions and
// the printer queries. Each function reads its arguments through
// binding/arguments.h and runs its body under WithScriptErrors.
#pragma once

#include <napi.h>

namespace brindlecot {

// Attaches "PrintBufferToPrinter", "PrintBufferToPrinterAsync", the printer
// queries, then the job functions (binding/job_functions.h), and returns the
// same exports object.
Napi::Object InitModule(Napi::Env env, Napi::Object exports);

// (buff, printername) -> boolean. Runs the job on the script thread.
Napi::Value PrintBufferToPrinter(const Napi::CallbackInfo& info);

// (buff, printername) -> Promise<undefined>. Copies the bytes and runs the job
// on the host's worker pool.
Napi::Value PrintBufferToPrinterAsync(const Napi::CallbackInfo& info);

// GetPrinters() -> Printer[], GetDefaultPrinter() -> string | null (extra
// arguments ignored) and GetPrinterInfo(printername) -> PrinterInfo, each
// plain and ...Async, set on `exports` in that order.
void ExportPrinterQueries(Napi::Env env, Napi::Object exports);

}  // namespace brindlecot
