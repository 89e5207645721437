#include <utility>

#include "binding/job_functions.h"
#include "binding/print_functions.h"

namespace brindlecot {

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  exports.Set("PrintBufferToPrinter",
              Napi::Function::New(env, PrintBufferToPrinter));
  exports.Set("PrintBufferToPrinterAsync",
              Napi::Function::New(env, PrintBufferToPrinterAsync));
  const std::pair<const char*, Napi::Function::Callback> functions[] = {
      {"GetPrinters", GetPrinters},
      {"GetPrintersAsync", GetPrintersAsync},
      {"GetDefaultPrinter", GetDefaultPrinter},
      {"GetDefaultPrinterAsync", GetDefaultPrinterAsync},
      {"GetPrinterInfo", GetPrinterInfo},
      {"GetPrinterInfoAsync", GetPrinterInfoAsync},
      {"SubmitJob", SubmitJob},
      {"SubmitJobAsync", SubmitJobAsync},
      {"GetJob", GetJob},
      {"GetJobAsync", GetJobAsync},
      {"GetJobs", GetJobs},
      {"GetJobsAsync", GetJobsAsync},
      {"CancelJob", CancelJob},
      {"CancelJobAsync", CancelJobAsync},
      {"WaitForJobAsync", WaitForJobAsync},
  };
  for (const auto& [name, callback] : functions) {
    exports.Set(name, Napi::Function::New(env, callback));
  }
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
