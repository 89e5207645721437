// WaitForJobAsync: GetJob on the worker pool, again and again, until the job
// is done or the time is up. Between two polls no pool thread is held: the
// host's own timer (its global setTimeout) starts the next one on the script
// thread, and each poll goes to the pool within the module's limit. A
// spooler that cannot be reached is asked again until the time is up. A
// second timer at the deadline settles the wait even when a poll never
// answers; an answer that comes after is dropped.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "binding/arguments.h"
#include "binding/host_timer.h"
#include "binding/job_functions.h"
#include "binding/job_values.h"
#include "binding/pool_gate.h"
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

std::string NoAnswerText(uint32_t id, double timeoutMs) {
  char text[128];
  snprintf(text, sizeof text,
           "the spooler did not answer about job %u within %.0f ms", id,
           timeoutMs);
  return text;
}

class JobWait : public std::enable_shared_from_this<JobWait> {
 public:
  JobWait(Napi::Env env, WaitArguments args, const SpoolerSettings& settings)
      : deferred_(Napi::Promise::Deferred::New(env)),
        printer_(std::move(args.job.printer)),
        id_(args.job.id),
        settings_(settings),
        timeoutMs_(args.timeoutMs),
        deadlineMs_(NowMs() + args.timeoutMs),
        intervalMs_(args.intervalMs) {}

  Napi::Promise Promise() const { return deferred_.Promise(); }

  // Arms the deadline and asks the first time; throws when either cannot be
  // done, having withdrawn what was.
  void Begin(Napi::Env env) {
    std::weak_ptr<JobWait> weak = weak_from_this();
    deadline_.Start(
        env, std::min(timeoutMs_, kLongestTimerMs), [weak](Napi::Env timerEnv) {
          if (auto self = weak.lock()) {
            self->deadline_.Fired();
            self->Settling(timerEnv, [&] { self->TimeIsUp(timerEnv); });
          }
        });
    try {
      Poll(env);
    } catch (...) {
      deadline_.Cancel(env);
      throw;
    }
  }

 private:
  // Queues one GetJob; throws when it cannot be queued. The poll keeps the
  // wait alive until it answers.
  void Poll(Napi::Env env) {
    SpoolerCall<JobStatus> query = JobQuery(printer_, id_);
    std::shared_ptr<JobWait> self = shared_from_this();
    // Each poll reads the target again, as each GetJobAsync would.
    SpoolerTarget target = TargetNow(settings_);
    uint32_t timeoutMs = target.timeoutMs;
    queued_ = QueueWithinLimit<JobStatus>(
        env, timeoutMs, BoundTo(std::move(query.run), std::move(target)),
        query.fallbackText,
        [self](Napi::Env answerEnv, const Outcome<JobStatus>& outcome) {
          self->queued_ = 0;
          self->Settling(answerEnv,
                         [&] { self->Answered(answerEnv, outcome); });
        });
  }

  void Answered(Napi::Env env, const Outcome<JobStatus>& outcome) {
    if (settled_) return;
    last_ = outcome;
    double now = NowMs();
    bool timeIsUp = now >= deadlineMs_;
    if (outcome.ok) {
      bool done = IsDone(outcome.result.state);
      if (done || timeIsUp) {
        SettleWithLast(env, !done);
        return;
      }
    } else if ((outcome.error.code != ErrorCode::kSpoolerUnavailable &&
                outcome.error.code != ErrorCode::kTimeout) ||
               timeIsUp) {
      SettleWithLast(env, true);
      return;
    }
    // A poll that could not start before the deadline would only be
    // dropped: the deadline's timer settles the wait then.
    if (now + intervalMs_ >= deadlineMs_) return;
    Next(env, std::min(intervalMs_, kLongestTimerMs));
  }

  // At the deadline, whatever a poll still out would say: the last answer
  // decides, and none is a timeout.
  void TimeIsUp(Napi::Env env) {
    if (settled_) return;
    if (last_) {
      SettleWithLast(env, true);
      return;
    }
    std::string text = PoolGateOf(env).Waiting(queued_)
                           ? NoThreadText(timeoutMs_)
                           : NoAnswerText(id_, timeoutMs_);
    Settle(env, false,
           ScriptError(env, SpoolerError{ErrorCode::kTimeout, text},
                       Codes::kAttached)
               .Value());
  }

  void SettleWithLast(Napi::Env env, bool timedOut) {
    if (last_->ok) {
      Napi::Object job = JobValue(env, printer_.given, last_->result);
      job.Set("timedOut", Napi::Boolean::New(env, timedOut));
      Settle(env, true, job);
    } else {
      Settle(env, false,
             ScriptError(env, last_->error, Codes::kAttached).Value());
    }
  }

  void Next(Napi::Env env, double delayMs) {
    std::shared_ptr<JobWait> self = shared_from_this();
    pause_.Start(env, delayMs, [self](Napi::Env timerEnv) {
      self->pause_.Fired();
      if (self->settled_) return;
      self->Settling(timerEnv, [&] { self->Poll(timerEnv); });
    });
  }

  // Runs a step on the script thread; whatever goes wrong in it settles the
  // wait instead of leaving it pending for good.
  template <typename Step>
  void Settling(Napi::Env env, Step&& step) {
    RejectingThrows(env, Codes::kAttached, std::forward<Step>(step),
                    [&](Napi::Value reason) { Settle(env, false, reason); });
  }

  // Once: the timers are withdrawn and a poll still waiting for a thread
  // never goes.
  void Settle(Napi::Env env, bool fulfilled, Napi::Value value) {
    if (settled_) return;
    settled_ = true;
    deadline_.Cancel(env);
    pause_.Cancel(env);
    if (queued_ != 0) PoolGateOf(env).Withdraw(env, queued_);
    queued_ = 0;
    if (fulfilled) {
      deferred_.Resolve(value);
    } else {
      deferred_.Reject(value);
    }
  }

  Napi::Promise::Deferred deferred_;
  PrinterArgument printer_;
  uint32_t id_;
  SpoolerSettings settings_;
  double timeoutMs_;
  double deadlineMs_;
  double intervalMs_;
  HostTimer deadline_;
  HostTimer pause_;
  uint64_t queued_ = 0;  // the poll's ticket while it waits for a thread
  std::optional<Outcome<JobStatus>> last_;
  bool settled_ = false;
};

}  // namespace

Napi::Value WaitForJobAsync(const Napi::CallbackInfo& info,
                            const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&]() -> Napi::Value {
    auto wait =
        std::make_shared<JobWait>(env, ReadWaitArguments(info), settings);
    wait->Begin(env);
    return wait->Promise();
  });
}

}  // namespace brindlecot
