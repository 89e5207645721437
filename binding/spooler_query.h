// The printer queries' two forms: answered on the script thread, or on the
// host's worker pool behind a promise. A query fills its result or gives a
// reason; the result becomes a script value on the script thread only.
#pragma once

#include <napi.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "spooler/spooler_target.h"

template <typename Result>
using SpoolerQueryRun = std::function<bool(Result*, std::string*)>;

template <typename Result>
using ToScriptValue = Napi::Value (*)(Napi::Env, const Result&);

// Throws a Napi::Error carrying the reason when the query fails.
template <typename Result>
Napi::Value AnswerNow(Napi::Env env, const SpoolerQueryRun<Result>& run,
                      ToScriptValue<Result> toScript) {
  brindlecot::UseSpoolerTarget(brindlecot::CurrentSpoolerTarget());
  Result result;
  std::string error;
  if (!run(&result, &error)) throw Napi::Error::New(env, error);
  return toScript(env, result);
}

// One query on a pool thread; deletes itself after settling its promise.
template <typename Result>
class SpoolerQueryWorker : public Napi::AsyncWorker {
 public:
  SpoolerQueryWorker(Napi::Env env, SpoolerQueryRun<Result> run,
                     ToScriptValue<Result> toScript)
      : Napi::AsyncWorker(env),
        deferred_(Napi::Promise::Deferred::New(env)),
        run_(std::move(run)),
        toScript_(toScript) {}

  Napi::Promise Promise() const { return deferred_.Promise(); }

 protected:
  // A std::bad_alloc leaving here becomes the error text (the base's catch).
  void Execute() override {
    brindlecot::UseSpoolerTarget(target_);
    std::string error;
    if (!run_(&result_, &error)) {
      SetError(error.empty() ? "the spooler refused without a reason" : error);
    }
  }

  void OnOK() override {
    // The base lets only a Napi::Error out of here; anything else would end
    // the process, so it rejects instead.
    Napi::Env env = Env();
    try {
      deferred_.Resolve(toScript_(env, result_));
    } catch (const Napi::Error& error) {
      deferred_.Reject(error.Value());
    } catch (const std::exception& error) {
      deferred_.Reject(Napi::Error::New(env, error.what()).Value());
    }
  }

  void OnError(const Napi::Error& error) override {
    deferred_.Reject(error.Value());
  }

 private:
  Napi::Promise::Deferred deferred_;
  // Read here, on the script thread, when the call is made.
  brindlecot::SpoolerTarget target_ = brindlecot::CurrentSpoolerTarget();
  SpoolerQueryRun<Result> run_;
  ToScriptValue<Result> toScript_;
  Result result_{};
};

// Queues the query and returns its promise. Everything up to the queueing
// throws at the call.
template <typename Result>
Napi::Value AnswerLater(Napi::Env env, SpoolerQueryRun<Result> run,
                        ToScriptValue<Result> toScript) {
  auto worker = std::make_unique<SpoolerQueryWorker<Result>>(
      env, std::move(run), toScript);
  Napi::Promise promise = worker->Promise();
  worker->Queue();
  worker.release();  // deletes itself once settled
  return promise;
}
