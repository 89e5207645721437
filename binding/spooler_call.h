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
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

inline constexpr char kNoReasonText[] = "the spooler refused without a reason";

template <typename Result>
using ToScriptValue = std::function<Napi::Value(Napi::Env, const Result&)>;

// The call proper, run on whichever thread answers it, against the spooler
// `target` names.
template <typename Result>
using SpoolerRun =
    std::function<bool(const SpoolerTarget&, Result*, SpoolerError*)>;

template <typename Result>
struct SpoolerCall {
  SpoolerRun<Result> run;
  ToScriptValue<Result> toScript;
  Codes codes = Codes::kOmitted;
  const char* fallbackText = kNoReasonText;
};

// `run` with its target bound, as the pool runs it.
template <typename Result>
PoolRun<Result> BoundTo(SpoolerRun<Result> run, SpoolerTarget target) {
  return [run = std::move(run), target = std::move(target)](
             Result* result, SpoolerError* error) {
    return run(target, result, error);
  };
}

// Throws the failure as a script error.
template <typename Result>
Napi::Value AnswerNow(Napi::Env env, const SpoolerCall<Result>& call,
                      const SpoolerTarget& target) {
  Result result{};
  SpoolerError error;
  if (!call.run(target, &result, &error)) {
    if (error.message.empty()) error.message = call.fallbackText;
    throw ScriptError(env, error, call.codes);
  }
  return call.toScript(env, result);
}

// Settles `deferred` with the outcome. Nothing may leave here: the worker's
// base lets only a Napi::Error out, and raises it where no script waits for
// it, so a failure to make the answer rejects instead.
template <typename Result>
void Settle(Napi::Env env, Napi::Promise::Deferred deferred,
            const ToScriptValue<Result>& toScript, Codes codes,
            const Outcome<Result>& outcome) {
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
template <typename Result>
Napi::Value AnswerLater(Napi::Env env, SpoolerCall<Result> call,
                        SpoolerTarget target) {
  Napi::Promise::Deferred deferred = Napi::Promise::Deferred::New(env);
  ToScriptValue<Result> toScript = std::move(call.toScript);
  Codes codes = call.codes;
  uint32_t timeoutMs = target.timeoutMs;
  QueueWithinLimit<Result>(
      env, timeoutMs, BoundTo(std::move(call.run), std::move(target)),
      call.fallbackText,
      [deferred, toScript = std::move(toScript), codes](
          Napi::Env completionEnv, const Outcome<Result>& outcome) {
        Settle(completionEnv, deferred, toScript, codes, outcome);
      });
  return deferred.Promise();
}

}  // namespace brindlecot
