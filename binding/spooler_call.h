// A spooler call in the two forms every function offers: answered on the
// script thread, or on the host's worker pool behind a promise. The call
// fills its result or gives a reason; the result becomes a script value on
// the script thread only.
#pragma once

#include <napi.h>

#include <functional>
#include <utility>

#include "binding/pool_gate.h"
#include "binding/pool_worker.h"
#include "binding/script_errors.h"
#include "spooler/result.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

inline constexpr char kNoReasonText[] = "the spooler refused without a reason";

template <typename T>
using ToScriptValue = std::function<Napi::Value(Napi::Env, const T&)>;

// The call proper, run on whichever thread answers it, against the spooler
// `target` names.
template <typename T>
using SpoolerRun = std::function<Result<T>(const SpoolerTarget&)>;

template <typename T>
struct SpoolerCall {
  SpoolerRun<T> run;
  ToScriptValue<T> toScript;
  Codes codes = Codes::kOmitted;
  const char* fallbackText = kNoReasonText;
};

// The target `settings` name now. A server name the system cannot convert
// is the caller's argument error.
inline SpoolerTarget TargetNow(const SpoolerSettings& settings) {
  Result<SpoolerTarget> target = CurrentSpoolerTarget(settings);
  if (!target.ok()) throw ArgumentError::BrokenRule(target.error().message);
  return std::move(target.value());
}

// `run` with its target bound, as the pool runs it.
template <typename T>
PoolRun<T> BoundTo(SpoolerRun<T> run, SpoolerTarget target) {
  return [run = std::move(run), target = std::move(target)]() {
    return run(target);
  };
}

// Throws the failure as a script error.
template <typename T>
Napi::Value AnswerNow(Napi::Env env, const SpoolerCall<T>& call,
                      const SpoolerTarget& target) {
  Result<T> answer = call.run(target);
  if (!answer.ok()) {
    SpoolerError error = answer.error();
    if (error.message.empty()) error.message = call.fallbackText;
    throw ScriptError(env, error, call.codes);
  }
  return call.toScript(env, answer.value());
}

// Settles `deferred` with the outcome. Nothing may leave here: the worker's
// base lets only a Napi::Error out, and raises it where no script waits for
// it, so a failure to make the answer rejects instead.
template <typename T>
void Settle(Napi::Env env, Napi::Promise::Deferred deferred,
            const ToScriptValue<T>& toScript, Codes codes,
            const Outcome<T>& outcome) {
  RejectingThrows(
      env, codes,
      [&] {
        if (outcome.ok) {
          deferred.Resolve(toScript(env, outcome.result));
        } else {
          deferred.Reject(ScriptError(env, outcome.error, codes).Value());
        }
      },
      [&](Napi::Value reason) { deferred.Reject(reason); });
}

// Queues the call within the pool's limit and returns its promise.
// Everything up to the queueing throws at the call.
template <typename T>
Napi::Value AnswerLater(Napi::Env env, SpoolerCall<T> call,
                        SpoolerTarget target) {
  Napi::Promise::Deferred deferred = Napi::Promise::Deferred::New(env);
  ToScriptValue<T> toScript = std::move(call.toScript);
  Codes codes = call.codes;
  uint32_t timeoutMs = target.timeoutMs;
  QueueWithinLimit<T>(
      env, timeoutMs, BoundTo(std::move(call.run), std::move(target)),
      call.fallbackText,
      [deferred, toScript = std::move(toScript), codes](
          Napi::Env completionEnv, const Outcome<T>& outcome) {
        Settle(completionEnv, deferred, toScript, codes, outcome);
      });
  return deferred.Promise();
}

}  // namespace brindlecot
