/*
 * Waits through the host's global setTimeout and keeps the returned handle so that Cancel can give
 * it to clearTimeout. Start fills only the field its handle fits and leaves the other alone, so
 * Fired or Cancel must come between two Starts.
 */
#include "binding/host_timer.h"

#include <utility>

#include "binding/script_errors.h"

namespace brindlecot {

void HostTimer::Start(Napi::Env env, double delayMs,
                      std::function<void(Napi::Env)> fire) {
  Napi::Object global = env.Global();
  Napi::Value setTimeout = global.Get("setTimeout");
  if (!setTimeout.IsFunction()) {
    throw ScriptError(env,
                      SpoolerError{ErrorCode::kSpoolerError,
                                   "the host has no setTimeout to wait with"},
                      Codes::kAttached);
  }
  Napi::Function callback = Napi::Function::New(
      env, [fire = std::move(fire)](const Napi::CallbackInfo& info) {
        fire(info.Env());
      });
  Napi::Value handle = setTimeout.As<Napi::Function>().Call(
      global, {callback, Napi::Number::New(env, delayMs)});
  // A handle of any other type is not kept, and Cancel then has nothing to withdraw.
  if (handle.IsObject() || handle.IsFunction()) {
    handleObject_ = Napi::Persistent(handle);
  } else if (handle.IsNumber()) {
    handleNumber_ = handle.As<Napi::Number>().DoubleValue();
  }
}

void HostTimer::Cancel(Napi::Env env) {
  // Both are empty after Fired, so a late or repeated Cancel returns without calling the host.
  if (handleObject_.IsEmpty() && !handleNumber_) return;
  try {
    Napi::Object global = env.Global();
    Napi::Value clearTimeout = global.Get("clearTimeout");
    if (clearTimeout.IsFunction()) {
      Napi::Value handle = handleObject_.IsEmpty()
                               ? Napi::Number::New(env, *handleNumber_)
                               : handleObject_.Value();
      clearTimeout.As<Napi::Function>().Call(global, {handle});
    }
  } catch (const Napi::Error&) {
    // A host that cannot withdraw it lets it fire; its owner ignores it then.
  }
  // Reached after a caught error too, so the handle is let go either way.
  Fired();
}

void HostTimer::Fired() {
  handleObject_.Reset();
  handleNumber_.reset();
}

}  // namespace brindlecot
