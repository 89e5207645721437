// The module's face toward script: registration, the argument contract, the
// two print functions and the printer queries.
#pragma once

#include <napi.h>

// Attaches "PrintBufferToPrinter", "PrintBufferToPrinterAsync", then the
// printer queries, and returns the same exports object.
Napi::Object InitModule(Napi::Env env, Napi::Object exports);

// (buff, printername) -> boolean. Runs the job on the script thread.
Napi::Value PrintBufferToPrinter(const Napi::CallbackInfo& info);

// (buff, printername) -> Promise<undefined>. Copies the bytes and runs the job
// on the host's worker pool.
Napi::Value PrintBufferToPrinterAsync(const Napi::CallbackInfo& info);

// () -> Printer[]; extra arguments are ignored.
Napi::Value GetPrinters(const Napi::CallbackInfo& info);
Napi::Value GetPrintersAsync(const Napi::CallbackInfo& info);

// () -> string | null; extra arguments are ignored.
Napi::Value GetDefaultPrinter(const Napi::CallbackInfo& info);
Napi::Value GetDefaultPrinterAsync(const Napi::CallbackInfo& info);

// (printername) -> PrinterInfo.
Napi::Value GetPrinterInfo(const Napi::CallbackInfo& info);
Napi::Value GetPrinterInfoAsync(const Napi::CallbackInfo& info);

// Throws Napi::TypeError "Expected (Buffer, string)" or a Napi::Error naming
// the broken rule; keeps nothing.
void ValidatePrintArguments(const Napi::CallbackInfo& info);

// The same rules for a printer name alone, as argument 0: Napi::TypeError
// "Expected (string)", or a Napi::Error naming the broken rule.
void ValidatePrinterNameArgument(const Napi::CallbackInfo& info);
