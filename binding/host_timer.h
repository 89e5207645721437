// A one-shot timer of the host's own: its global setTimeout, withdrawn with
// its clearTimeout, so that the module keeps no thread or loop handle of its
// own to wait with. Used on the script thread only.
#pragma once

#include <napi.h>

#include <functional>
#include <optional>

namespace brindlecot {

class HostTimer {
 public:
  HostTimer() = default;
  HostTimer(const HostTimer&) = delete;
  HostTimer& operator=(const HostTimer&) = delete;

  // Runs `fire` on the script thread once `delayMs` have passed (at most
  // 2147483647: longer delays make setTimeout fire at once). Whatever
  // leaves `fire` is the owner's to catch. Throws a Napi::Error when the
  // host has no setTimeout.
  void Start(Napi::Env env, double delayMs,
             std::function<void(Napi::Env)> fire);
  // Withdraws the timer if it has not fired; nothing once it has. Never
  // throws.
  void Cancel(Napi::Env env);
  // To be called when it fired: lets its handle go.
  void Fired();

 private:
  // Node and Bun hand back an object, other hosts a number.
  Napi::Reference<Napi::Value> handleObject_;
  std::optional<double> handleNumber_;
};

}  // namespace brindlecot
