#include "binding/job_functions.h"
#include "binding/print_functions.h"

namespace brindlecot {

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  exports.Set("PrintBufferToPrinter",
              Napi::Function::New(env, PrintBufferToPrinter));
  exports.Set("PrintBufferToPrinterAsync",
              Napi::Function::New(env, PrintBufferToPrinterAsync));
  ExportPrinterQueries(env, exports);
  ExportJobFunctions(env, exports);
  return exports;
}

}  // namespace brindlecot

namespace {

// The registration macro pastes the function's name into its own: it takes
// no qualified name.
Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) {
  return brindlecot::InitModule(env, exports);
}

}  // namespace

NODE_API_MODULE(brindlecot, RegisterModule)
