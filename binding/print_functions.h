// The module's face toward script: registration, the argument contract and
// the two print functions.
#pragma once

#include <napi.h>

// Attaches "PrintBufferToPrinter", then "PrintBufferToPrinterAsync", and
// returns the same exports object.
Napi::Object InitModule(Napi::Env env, Napi::Object exports);

// (buff, printername) -> boolean. Runs the job on the script thread.
Napi::Value PrintBufferToPrinter(const Napi::CallbackInfo& info);

// (buff, printername) -> Promise<undefined>. Copies the bytes and runs the job
// on the host's worker pool.
Napi::Value PrintBufferToPrinterAsync(const Napi::CallbackInfo& info);

// Throws Napi::TypeError "Expected (Buffer, string)" or a Napi::Error naming
// the broken rule; keeps nothing.
void ValidatePrintArguments(const Napi::CallbackInfo& info);
