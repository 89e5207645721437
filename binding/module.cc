#include "binding/job_functions.h"
#include "binding/pool_gate.h"
#include "binding/print_functions.h"
#include "binding/printer_watch.h"
#include "binding/spooler_object.h"

namespace brindlecot {
namespace {

// What the module's own functions reach: the spooler the environment and its
// configuration name at each call.
const SpoolerSettings kModuleSettings{};

Napi::Value WithModuleSettings(const Napi::CallbackInfo& info) {
  const auto* entry = static_cast<const NamedFunction*>(info.Data());
  return entry->function(info, kModuleSettings);
}

}  // namespace

const FunctionList& ModuleFunctions() {
  static const FunctionList functions = [] {
    FunctionList list = {
        {"PrintBufferToPrinter", PrintBufferToPrinter},
        {"PrintBufferToPrinterAsync", PrintBufferToPrinterAsync}};
    AddPrinterQueries(&list);
    AddJobFunctions(&list);
    list.push_back({"OpenPrinterWatch", OpenPrinterWatch});
    return list;
  }();
  return functions;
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

}  // namespace brindlecot

namespace {

// The registration macro pastes the function's name into its own: it takes
// no qualified name.
Napi::Object RegisterModule(Napi::Env env, Napi::Object exports) {
  return brindlecot::InitModule(env, exports);
}

}  // namespace

NODE_API_MODULE(brindlecot, RegisterModule)
