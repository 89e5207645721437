#include <utility>

#include "binding/print_functions.h"

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  exports.Set("PrintBufferToPrinter",
              Napi::Function::New(env, PrintBufferToPrinter));
  exports.Set("PrintBufferToPrinterAsync",
              Napi::Function::New(env, PrintBufferToPrinterAsync));
  const std::pair<const char*, Napi::Function::Callback> queries[] = {
      {"GetPrinters", GetPrinters},
      {"GetPrintersAsync", GetPrintersAsync},
      {"GetDefaultPrinter", GetDefaultPrinter},
      {"GetDefaultPrinterAsync", GetDefaultPrinterAsync},
      {"GetPrinterInfo", GetPrinterInfo},
      {"GetPrinterInfoAsync", GetPrinterInfoAsync},
  };
  for (const auto& [name, callback] : queries) {
    exports.Set(name, Napi::Function::New(env, callback));
  }
  return exports;
}

NODE_API_MODULE(brindlecot, InitModule)
