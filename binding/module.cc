#include "binding/module.h"

#include "binding/call.h"

namespace brindlecot {
namespace {

// What the module's own functions reach: the spooler the environment and its
// configuration name at each call.
const SpoolerSettings kModuleSettings{};

Napi::Value WithModuleSettings(const Napi::CallbackInfo& info) {
  const auto* entry = static_cast<const NamedFunction*>(info.Data());
  return entry->function(info, kModuleSettings);
}

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  AttachPoolGate(env);
  for (const NamedFunction& entry : ModuleFunctions()) {
    exports.Set(entry.name,
                Napi::Function::New(env, WithModuleSettings, entry.name,
                                    const_cast<NamedFunction*>(&entry)));
  }
  exports.Set("Spooler", SpoolerClass(env));
  return exports;
}

}  // namespace

const FunctionList& ModuleFunctions() {
  static const FunctionList functions = {
      {"PrintBufferToPrinter", PrintBufferToPrinter},
      {"PrintBufferToPrinterAsync", PrintBufferToPrinterAsync},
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
      {"OpenPrinterWatch", OpenPrinterWatch},
  };
  return functions;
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
