// The one asynchronous worker behind every ...Async function: a spooler call
// runs on a pool thread of the host over data it owns, and its outcome is
// handed to a completion on the script thread. Seen from script, every one
// is an asynchronous resource named "generic".
#pragma once

#include <napi.h>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "binding/script_errors.h"
#include "spooler/result.h"

namespace brindlecot {

template <typename T>
struct Outcome {
  bool ok = false;
  T result{};
  SpoolerError error;  // when not ok; its message is never empty
};

template <typename T>
using PoolRun = std::function<Result<T>()>;

template <typename T>
using Completion = std::function<void(Napi::Env, const Outcome<T>&)>;

template <typename T>
class PoolWorker final : public Napi::AsyncWorker {
 public:
  // Queues `run`; `fallbackText` is the text of a failure that came without
  // one. Throws at the call when the work cannot be made or queued, having
  // released everything; once queued, the worker deletes itself after its
  // completion has run.
  static void Queue(Napi::Env env, PoolRun<T> run, const char* fallbackText,
                    Completion<T> complete) {
    std::unique_ptr<PoolWorker> worker(
        new PoolWorker(env, std::move(run), fallbackText, std::move(complete)));
    worker->Napi::AsyncWorker::Queue();
    worker.release();
  }

 private:
  PoolWorker(Napi::Env env, PoolRun<T> run, const char* fallbackText,
             Completion<T> complete)
      : Napi::AsyncWorker(env),
        run_(std::move(run)),
        fallbackText_(fallbackText),
        complete_(std::move(complete)) {}

  // The spooler code raises nothing but std::bad_alloc. Should recording it
  // run out of memory as well, the base catches that and OnError follows.
  void Execute() override {
    try {
      Result<T> answer = run_();
      outcome_.ok = answer.ok();
      if (answer.ok()) {
        outcome_.result = std::move(answer.value());
      } else {
        outcome_.error = answer.error();
      }
    } catch (const std::exception& e) {
      outcome_.ok = false;
      outcome_.error = FailureOf(e);
    }
    if (!outcome_.ok && outcome_.error.message.empty()) {
      outcome_.error.message = fallbackText_;
    }
  }

  void OnOK() override { complete_(Env(), outcome_); }

  void OnError(const Napi::Error& error) override {
    outcome_.ok = false;
    outcome_.error = SpoolerError{ErrorCode::kOutOfMemory, error.Message()};
    complete_(Env(), outcome_);
  }

  PoolRun<T> run_;
  const char* fallbackText_;
  Completion<T> complete_;
  Outcome<T> outcome_;
};

}  // namespace brindlecot
