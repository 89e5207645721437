// A call of the module, in the two forms of every function: the plain one
// answers on the script thread, the ...Async one on a thread of the host's
// worker pool behind a promise. Both forms are made from one call-maker,
// which reads the arguments; the spooler's target is resolved from the
// settings on the script thread, at the call, and what goes wrong up to the
// queueing throws there. An answer becomes a script value on the script
// thread only.
//
// The pool is reached through the environment's gate only: at most half the
// pool (and at least one thread) holds the module's calls at once, so that
// spooler calls that never return leave the host's fs, dns and crypto work
// threads to run on. Further calls wait on the script thread, first come
// first served; one still waiting when its bound runs out fails with
// ERR_TIMEOUT, having sent nothing. Waiting is timed by the host's own
// setTimeout: the module keeps no thread or loop handle of its own.
#pragma once

#include <napi.h>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/errors.h"
#include "spooler/result.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

enum class CallForm { kPlain, kAsync };

// A job's bytes as its call holds them: the script's own memory for the
// plain form, which runs while the argument keeps it alive; a copy for the
// ...Async form, made at the call: a pool thread must never read script
// memory, which the script may change or drop once the call has returned.
class JobBytes {
 public:
  JobBytes(ByteView view, CallForm form) : view_(view) {
    if (form == CallForm::kAsync) {
      copy_ = std::make_shared<const std::vector<uint8_t>>(
          view.data, view.data + view.length);
      view_ = ByteView{copy_->data(), copy_->size()};
    }
  }

  const uint8_t* data() const { return view_.data; }
  uint64_t size() const { return view_.length; }

 private:
  std::shared_ptr<const std::vector<uint8_t>> copy_;
  ByteView view_;
};

inline constexpr char kNoReasonText[] = "the spooler refused without a reason";

// The call proper, run on whichever thread answers it, against the spooler
// `target` names.
template <typename T>
using SpoolerRun = std::function<Result<T>(const SpoolerTarget&)>;

template <typename T>
using ToScriptValue = std::function<Napi::Value(Napi::Env, const T&)>;

template <typename T>
struct SpoolerCall {
  SpoolerRun<T> run;
  ToScriptValue<T> toScript;
  const char* fallbackText = kNoReasonText;  // of a failure without a text
};

// The target `settings` name now; a server name the system cannot convert
// is the caller's argument error.
inline SpoolerTarget TargetAtCall(const SpoolerSettings& settings) {
  Result<SpoolerTarget> target = CurrentSpoolerTarget(settings);
  if (!target.ok()) throw CallFailure(target.error());
  return std::move(target.value());
}

// `run` to its end, on whichever thread: what leaves it (the spooler raises
// nothing but std::bad_alloc) is a failure too, and every failure has a
// text.
template <typename T>
Result<T> RunToEnd(const SpoolerRun<T>& run, const char* fallbackText,
                   const SpoolerTarget& target) {
  Result<T> answer = SpoolerError{};
  try {
    answer = run(target);
  } catch (const std::exception& e) {
    answer = FailureOf(e);
  }
  if (!answer.ok() && answer.error().message.empty()) {
    answer = SpoolerError{answer.error().code, fallbackText};
  }
  return answer;
}

// The pool's side of a call ------------------------------------------------

template <typename T>
using PoolWork = std::function<Result<T>()>;

template <typename T>
using Completion = std::function<void(Napi::Env, const Result<T>&)>;

// The one asynchronous worker behind every ...Async function. Seen from
// script, every one is an asynchronous resource named "generic".
template <typename T>
class PoolWorker final : public Napi::AsyncWorker {
 public:
  // Queues `work`, whose answer `complete` gets on the script thread. Throws
  // at the call when the work cannot be made or queued, having released
  // everything; once queued, the worker deletes itself after `complete`.
  static void Queue(Napi::Env env, PoolWork<T> work, Completion<T> complete) {
    std::unique_ptr<PoolWorker> worker(
        new PoolWorker(env, std::move(work), std::move(complete)));
    worker->Napi::AsyncWorker::Queue();
    worker.release();
  }

 private:
  PoolWorker(Napi::Env env, PoolWork<T> work, Completion<T> complete)
      : Napi::AsyncWorker(env),
        work_(std::move(work)),
        complete_(std::move(complete)) {}

  // Should keeping the answer run out of memory, the base catches that and
  // OnError follows.
  void Execute() override { answer_ = work_(); }

  void OnOK() override { complete_(Env(), answer_); }

  void OnError(const Napi::Error& error) override {
    answer_ = SpoolerError{ErrorCode::kOutOfMemory, error.Message()};
    complete_(Env(), answer_);
  }

  PoolWork<T> work_;
  Completion<T> complete_;
  Result<T> answer_ = SpoolerError{};
};

// A one-shot timer of the host's: its global setTimeout, withdrawn with its
// clearTimeout. Used on the script thread only.
class HostTimer {
 public:
  HostTimer() = default;
  HostTimer(const HostTimer&) = delete;
  HostTimer& operator=(const HostTimer&) = delete;

  // Runs `fire` on the script thread once `delayMs` have passed (at most
  // 2147483647: longer delays make setTimeout fire at once). Whatever
  // leaves `fire` is the owner's to catch. Throws a CallFailure when the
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

// The pool's size as libuv reads UV_THREADPOOL_SIZE (unset: 4; its leading
// integer, 0 or none taken as 1, at most 1024), halved, at least 1. Read
// once per process, as libuv reads it.
unsigned PoolCallLimit();

// "no worker thread came free within N ms: ..."
std::string NoThreadText(double timeoutMs);

class PoolGate {
 public:
  // Puts a call on a pool thread, or throws when it cannot.
  using Start = std::function<void(Napi::Env)>;
  // Ends a call that never reached the pool.
  using Fail = std::function<void(Napi::Env, const SpoolerError&)>;

  explicit PoolGate(unsigned limit) : limit_(limit) {}
  PoolGate(const PoolGate&) = delete;
  PoolGate& operator=(const PoolGate&) = delete;

  // Starts the call now when there is room, throwing what `start` throws;
  // else it waits, and 0 is not returned but a ticket for Withdraw. A call
  // started here must Leave once its thread is done.
  uint64_t Enter(Napi::Env env, uint32_t timeoutMs, Start start, Fail fail);
  void Leave(Napi::Env env);
  // Drops a call that still waits, without a word; nothing for one that
  // started or ended.
  void Withdraw(Napi::Env env, uint64_t ticket);
  bool Waiting(uint64_t ticket);

 private:
  struct Waiter {
    uint64_t ticket;
    Start start;
    Fail fail;
    uint32_t timeoutMs;
    std::unique_ptr<HostTimer> timer;
  };

  std::deque<Waiter>::iterator Find(uint64_t ticket);
  void Expire(Napi::Env env, uint64_t ticket);
  void StartWaiting(Napi::Env env);

  unsigned limit_;
  unsigned running_ = 0;
  uint64_t lastTicket_ = 0;
  std::deque<Waiter> waiting_;
};

// Made once per environment, when the module is loaded into it.
void AttachPoolGate(Napi::Env env);
PoolGate& PoolGateOf(Napi::Env env);

// `call` against `target` on the pool, through the environment's gate;
// `complete` runs once in every case (a call that waited past the target's
// bound gets ERR_TIMEOUT). Returns the ticket of a call that waits, else 0.
// Throws at the call when it can be neither queued nor made to wait. The
// call's toScript is not used.
template <typename T>
uint64_t QueueWithinLimit(Napi::Env env, SpoolerCall<T> call,
                          SpoolerTarget target, Completion<T> complete) {
  PoolGate* gate = &PoolGateOf(env);
  uint32_t timeoutMs = target.timeoutMs;
  // Shared between the two ways out, and moved on once: the work may own
  // the job's bytes.
  struct Queued {
    PoolWork<T> work;
    Completion<T> complete;
  };
  PoolWork<T> work = [run = std::move(call.run),
                      fallbackText = call.fallbackText,
                      target = std::move(target)] {
    return RunToEnd(run, fallbackText, target);
  };
  auto queued =
      std::make_shared<Queued>(Queued{std::move(work), std::move(complete)});
  PoolGate::Start start = [gate, queued](Napi::Env startEnv) {
    PoolWorker<T>::Queue(startEnv, std::move(queued->work),
                         [gate, complete = queued->complete](
                             Napi::Env doneEnv, const Result<T>& answer) {
                           gate->Leave(doneEnv);
                           complete(doneEnv, answer);
                         });
  };
  PoolGate::Fail fail = [queued](Napi::Env failEnv, const SpoolerError& error) {
    queued->complete(failEnv, error);
  };
  return gate->Enter(env, timeoutMs, std::move(start), std::move(fail));
}

// The two forms ------------------------------------------------------------

template <typename T>
Napi::Value AnswerOnScriptThread(Napi::Env env, const SpoolerCall<T>& call,
                                 const SpoolerTarget& target) {
  Result<T> answer = RunToEnd(call.run, call.fallbackText, target);
  if (!answer.ok()) throw CallFailure(answer.error());
  return call.toScript(env, answer.value());
}

// Returns the call's promise. Its settling must throw nothing: the worker's
// base lets only a Napi::Error out, and raises it where no script waits for
// it, so a failure to make the answer rejects instead.
template <typename T>
Napi::Value AnswerOnPool(Napi::Env env, SpoolerCall<T> call,
                         SpoolerTarget target, ErrorContract contract) {
  Napi::Promise::Deferred deferred = Napi::Promise::Deferred::New(env);
  ToScriptValue<T> toScript = std::move(call.toScript);
  QueueWithinLimit<T>(
      env, std::move(call), std::move(target),
      [deferred, toScript = std::move(toScript), contract](
          Napi::Env answerEnv, const Result<T>& answer) {
        RejectOnThrow(
            answerEnv, contract,
            [&] {
              if (answer.ok()) {
                deferred.Resolve(toScript(answerEnv, answer.value()));
              } else {
                deferred.Reject(
                    ScriptError(answerEnv, answer.error(), contract).Value());
              }
            },
            [&](Napi::Value reason) { deferred.Reject(reason); });
      });
  return deferred.Promise();
}

// One form of a script function: `Make(info, form)` reads the arguments and
// returns the SpoolerCall; the form tells it whether the call may keep
// pointing into script memory (only while it runs on the script thread).
template <auto Make, CallForm form,
          ErrorContract contract = ErrorContract::kWithCode>
Napi::Value ScriptFunction(const Napi::CallbackInfo& info,
                           const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, contract, [&]() -> Napi::Value {
    auto call = Make(info, form);
    SpoolerTarget target = TargetAtCall(settings);
    if constexpr (form == CallForm::kPlain) {
      return AnswerOnScriptThread(env, call, target);
    } else {
      return AnswerOnPool(env, std::move(call), std::move(target), contract);
    }
  });
}

}  // namespace brindlecot
