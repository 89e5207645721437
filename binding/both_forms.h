// Every function but the print functions comes in two forms made from one
// call-maker: the plain one answers on the script thread, the ...Async one
// on the worker pool behind a promise. Both read the arguments and resolve
// the spooler's target from the settings on the script thread, at the call,
// and throw what goes wrong up to the queueing, with its code.
#pragma once

#include <napi.h>

#include <string>
#include <utility>

#include "binding/bound_function.h"
#include "binding/script_errors.h"
#include "binding/spooler_call.h"

namespace brindlecot {

enum class Form { kNow, kLater };

// `Make(info, form)` reads the arguments and returns the SpoolerCall; the
// form tells it whether the call may keep pointing into script memory (only
// while it runs on the script thread).
template <auto Make, Form form>
Napi::Value Answer(const Napi::CallbackInfo& info,
                   const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&]() -> Napi::Value {
    auto call = Make(info, form);
    SpoolerTarget target = TargetNow(settings);
    if constexpr (form == Form::kNow) {
      return AnswerNow(env, call, target);
    } else {
      return AnswerLater(env, std::move(call), std::move(target));
    }
  });
}

// name and name + "Async".
template <auto Make>
void AddBothForms(FunctionList* functions, const std::string& name) {
  functions->push_back({name, Answer<Make, Form::kNow>});
  functions->push_back({name + "Async", Answer<Make, Form::kLater>});
}

}  // namespace brindlecot
