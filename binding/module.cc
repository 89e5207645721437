#include "binding/print_functions.h"

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  exports.Set("PrintBufferToPrinter",
              Napi::Function::New(env, PrintBufferToPrinter));
  exports.Set("PrintBufferToPrinterAsync",
              Napi::Function::New(env, PrintBufferToPrinterAsync));
  return exports;
}

NODE_API_MODULE(brindlecot, InitModule)
