// new Spooler(settings?): an object with every function of the module, plain
// and ...Async, bound to its settings. It keeps the settings only (each call
// still resolves its target at the call and opens its own connection), the
// password natively: script never sees it.
#include <memory>
#include <vector>

#include "binding/arguments.h"
#include "binding/errors.h"
#include "binding/module.h"
#include "binding/script_values.h"
#include "spooler/spooler_settings.h"

namespace brindlecot {
namespace {

const char* EncryptionWord(Encryption encryption) {
  switch (encryption) {
    case Encryption::kNever:
      return "never";
    case Encryption::kIfRequested:
      return "if-requested";
    case Encryption::kRequired:
      return "required";
    case Encryption::kEnvironment:
      break;
  }
  return nullptr;
}

class Spooler : public Napi::ObjectWrap<Spooler> {
 public:
  explicit Spooler(const Napi::CallbackInfo& info)
      : Napi::ObjectWrap<Spooler>(info) {
    Napi::Env env = info.Env();
    // Some hosts (deno) run a class called without `new` as a construction
    // of the global object: refuse it here, before anything is defined, as
    // a host refuses it for its own classes (a TypeError without a code).
    Napi::Value newTarget = info.NewTarget();
    if (newTarget.IsEmpty() || newTarget.IsUndefined() ||
        info.This().StrictEquals(env.Global())) {
      throw ScriptError(
          env,
          {ErrorCode::kInvalidArgument,
           "Class constructor Spooler cannot be invoked without 'new'"},
          ErrorContract::kWithoutCode, ScriptErrorType::kTypeError);
    }
    // Settings are refused as any argument is, with the code.
    WithScriptErrors(env, ErrorContract::kWithCode, [&]() -> Napi::Value {
      GivenSettings given = ReadSpoolerSettings(info[0]);
      settings_ = std::make_shared<const SpoolerSettings>(given.settings);
      timeoutGiven_ = given.timeoutGiven;
      return env.Undefined();
    });
    Define(env, info.This().As<Napi::Object>());
  }

 private:
  // What was given, read-only and enumerable (inspect and JSON show them);
  // the functions, read-only and not enumerable, each bound to these
  // settings, so they stay bound when taken off the object.
  void Define(Napi::Env env, Napi::Object self) {
    const SpoolerSettings& settings = *settings_;
    const char* word = EncryptionWord(settings.encryption);
    Napi::Value encryption =
        word ? Napi::Value(Napi::String::New(env, word)) : env.Undefined();
    Napi::Value timeout =
        timeoutGiven_ ? Napi::Value(Napi::Number::New(env, settings.timeoutMs))
                      : env.Undefined();
    std::vector<Napi::PropertyDescriptor> properties = {
        Napi::PropertyDescriptor::Value(
            "server", ValueOr(env, settings.server, env.Undefined()),
            napi_enumerable),
        Napi::PropertyDescriptor::Value("encryption", encryption,
                                        napi_enumerable),
        Napi::PropertyDescriptor::Value(
            "user", ValueOr(env, settings.user, env.Undefined()),
            napi_enumerable),
        Napi::PropertyDescriptor::Value("timeoutMs", timeout, napi_enumerable),
    };
    for (const NamedFunction& entry : ModuleFunctions()) {
      Napi::Function bound = Napi::Function::New(
          env,
          [function = entry.function,
           settings = settings_](const Napi::CallbackInfo& call) {
            return function(call, *settings);
          },
          entry.name);
      properties.push_back(
          Napi::PropertyDescriptor::Value(entry.name, bound, napi_default));
    }
    self.DefineProperties(properties);
  }

  std::shared_ptr<const SpoolerSettings> settings_;
  bool timeoutGiven_ = false;
};

}  // namespace

Napi::Function SpoolerClass(Napi::Env env) {
  return Spooler::DefineClass(env, "Spooler", {});
}

}  // namespace brindlecot
