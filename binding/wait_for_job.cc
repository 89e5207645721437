// WaitForJobAsync: GetJob on the worker pool, again and again, until the job
// is done or the time is up. Between two polls no pool thread is held: the
// host's own timer (its global setTimeout) starts the next one on the script
// thread. A spooler that cannot be reached is asked again until the time is
// up.
#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "binding/arguments.h"
#include "binding/job_functions.h"
#include "binding/job_values.h"
#include "binding/pool_worker.h"
#include "binding/script_errors.h"
#include "spooler/jobs.h"

namespace brindlecot {
namespace {

// Longer delays make setTimeout fire at once.
constexpr double kLongestTimerMs = 2147483647;

// Milliseconds on a clock that never goes back. In doubles: a deadline that
// lies centuries ahead is simply never reached.
double NowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class JobWait : public std::enable_shared_from_this<JobWait> {
 public:
  JobWait(Napi::Env env, WaitArguments args)
      : deferred_(Napi::Promise::Deferred::New(env)),
        printer_(std::move(args.job.printer)),
        id_(args.job.id),
        deadlineMs_(NowMs() + args.timeoutMs),
        intervalMs_(args.intervalMs) {}

  Napi::Promise Promise() const { return deferred_.Promise(); }

  // Queues one GetJob; throws when it cannot be queued.
  void Poll(Napi::Env env) {
    SpoolerCall<JobStatus> query = JobQuery(printer_, id_);
    std::shared_ptr<JobWait> self = shared_from_this();
    // Each poll reads the target again, as each GetJobAsync would.
    PoolWorker<JobStatus>::Queue(
        env, BoundTo(std::move(query.run), ModuleTarget()), query.fallbackText,
        [self](Napi::Env answerEnv, const Outcome<JobStatus>& outcome) {
          self->Settling(answerEnv,
                         [&] { self->Answered(answerEnv, outcome); });
        });
  }

 private:
  void Answered(Napi::Env env, const Outcome<JobStatus>& outcome) {
    double now = NowMs();
    bool timeIsUp = now >= deadlineMs_;
    if (outcome.ok) {
      bool done = IsDone(outcome.result.state);
      if (done || timeIsUp) {
        Napi::Object job = JobValue(env, printer_.given, outcome.result);
        job.Set("timedOut", Napi::Boolean::New(env, !done));
        Settle(true, job);
        return;
      }
    } else if ((outcome.error.code != ErrorCode::kSpoolerUnavailable &&
                outcome.error.code != ErrorCode::kTimeout) ||
               timeIsUp) {
      Settle(false, ScriptError(env, outcome.error, Codes::kAttached).Value());
      return;
    }
    Next(env, std::min({intervalMs_, deadlineMs_ - now, kLongestTimerMs}));
  }

  void Next(Napi::Env env, double delayMs) {
    Napi::Object global = env.Global();
    Napi::Value setTimeout = global.Get("setTimeout");
    if (!setTimeout.IsFunction()) {
      throw ScriptError(env,
                        SpoolerError{ErrorCode::kSpoolerError,
                                     "the host has no setTimeout to wait with"},
                        Codes::kAttached);
    }
    std::shared_ptr<JobWait> self = shared_from_this();
    Napi::Function poll =
        Napi::Function::New(env, [self](const Napi::CallbackInfo& info) {
          Napi::Env timerEnv = info.Env();
          self->Settling(timerEnv, [&] { self->Poll(timerEnv); });
        });
    setTimeout.As<Napi::Function>().Call(
        global, {poll, Napi::Number::New(env, delayMs)});
  }

  // Runs a step on the script thread; whatever goes wrong in it settles the
  // wait instead of leaving it pending for good.
  template <typename Step>
  void Settling(Napi::Env env, Step&& step) {
    RejectingThrows(env, Codes::kAttached, std::forward<Step>(step),
                    [&](Napi::Value reason) { Settle(false, reason); });
  }

  void Settle(bool fulfilled, Napi::Value value) {
    if (settled_) return;
    settled_ = true;
    if (fulfilled) {
      deferred_.Resolve(value);
    } else {
      deferred_.Reject(value);
    }
  }

  Napi::Promise::Deferred deferred_;
  PrinterArgument printer_;
  uint32_t id_;
  double deadlineMs_;
  double intervalMs_;
  bool settled_ = false;
};

}  // namespace

Napi::Value WaitForJobAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&]() -> Napi::Value {
    auto wait = std::make_shared<JobWait>(env, ReadWaitArguments(info));
    wait->Poll(env);
    return wait->Promise();
  });
}

}  // namespace brindlecot
