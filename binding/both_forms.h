// Every function but the print functions comes in two forms made from one
// call-maker: the plain one answers on the script thread, the ...Async one
// on the worker pool behind a promise. Both read the arguments and resolve
// the spooler's target on the script thread, at the call, and throw what
// goes wrong up to the queueing, with its code.
#pragma once

#include <napi.h>

#include <string>
#include <utility>

#include "binding/script_errors.h"
#include "binding/spooler_call.h"

namespace brindlecot {

enum class Form { kNow, kLater };

// `Make(info, form)` reads the arguments and returns the SpoolerCall; the
// form tells it whether the call may keep pointing into script memory (only
// while it runs on the script thread).
template <auto Make, Form form>
Napi::Value Answer(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&]() -> Napi::Value {
    auto call = Make(info, form);
    SpoolerTarget target = ModuleTarget();
    if constexpr (form == Form::kNow) {
      return AnswerNow(env, call, target);
    } else {
      return AnswerLater(env, std::move(call), std::move(target));
    }
  });
}

// exports[name] and exports[name + "Async"].
template <auto Make>
void ExportBothForms(Napi::Env env, Napi::Object exports,
                     const std::string& name) {
  exports.Set(name, Napi::Function::New(env, Answer<Make, Form::kNow>));
  exports.Set(name + "Async",
              Napi::Function::New(env, Answer<Make, Form::kLater>));
}

}  // namespace brindlecot
