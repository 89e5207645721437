// SubmitJob, GetJob, GetJobs and CancelJob, each in both forms, and
// WaitForJobAsync. Their errors carry a code, argument errors included.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/call.h"
#include "binding/module.h"
#include "binding/script_values.h"
#include "spooler/jobs.h"

namespace brindlecot {

// { id, printer, documentName, state, done, reasons, printerStatus, message,
//   completedAt }; `printer` is the name the caller gave.
Napi::Object JobValue(Napi::Env env, const std::string& printer,
                      const JobStatus& status) {
  Napi::Object job = Napi::Object::New(env);
  job.Set("id", ScriptValue(env, status.id));
  job.Set("printer", ScriptValue(env, printer));
  job.Set("documentName", ValueOrNull(env, status.documentName));
  job.Set("state", Napi::String::New(env, JobStateWord(status.state)));
  job.Set("done", Napi::Boolean::New(env, IsDone(status.state)));
  job.Set("reasons", WordsValue(env, status.reasons));
  job.Set("printerStatus", WordsValue(env, status.printerStatus));
  job.Set("message", ValueOrNull(env, status.message));
  job.Set("completedAt",
          status.completedAt
              ? Napi::Value(Napi::Date::New(
                    env, static_cast<double>(*status.completedAt)))
              : env.Null());
  return job;
}

namespace {

// { printer, id, documentName }
Napi::Value SubmittedJobValue(Napi::Env env, const std::string& printer,
                              uint32_t id, const std::string& documentName) {
  Napi::Object job = Napi::Object::New(env);
  job.Set("printer", ScriptValue(env, printer));
  job.Set("id", ScriptValue(env, id));
  job.Set("documentName", ScriptValue(env, documentName));
  return job;
}

SpoolerCall<uint32_t> SubmitJobCall(const Napi::CallbackInfo& info,
                                    CallForm form) {
  SubmitArguments args = ReadSubmitArguments(info);
  SpoolerCall<uint32_t> call;
  call.toScript = [given = args.print.printer.given,
                   documentName = args.documentName](Napi::Env env,
                                                     const uint32_t& id) {
    return SubmittedJobValue(env, given, id, documentName);
  };
  call.run =
      [name = std::move(args.print.printer.name),
       options = JobOptions{std::move(args.documentName),
                            std::move(args.documentFormat)},
       bytes = JobBytes(args.print.bytes, form)](const SpoolerTarget& target) {
        return SubmitRawJob(target, name, bytes.data(), bytes.size(), options);
      };
  return call;
}

// GetJob's call, as GetJob, GetJobAsync and each poll of a wait make it.
SpoolerCall<JobStatus> JobStatusCall(PrinterArgument printer, uint32_t id) {
  SpoolerCall<JobStatus> call;
  call.toScript = [given = printer.given](Napi::Env env,
                                          const JobStatus& status) {
    return JobValue(env, given, status);
  };
  call.run = [name = std::move(printer.name), id](const SpoolerTarget& target) {
    return QueryJob(target, name, id);
  };
  return call;
}

SpoolerCall<JobStatus> GetJobCall(const Napi::CallbackInfo& info, CallForm) {
  JobArguments args = ReadJobArguments(info);
  return JobStatusCall(std::move(args.printer), args.id);
}

SpoolerCall<std::vector<JobStatus>> GetJobsCall(const Napi::CallbackInfo& info,
                                                CallForm) {
  PrinterArgument printer = ReadPrinterArgument(info);
  SpoolerCall<std::vector<JobStatus>> call;
  call.toScript = [given = printer.given](Napi::Env env,
                                          const std::vector<JobStatus>& jobs) {
    return ListValue(env, jobs, [env, &given](const JobStatus& status) {
      return JobValue(env, given, status);
    });
  };
  call.run = [name = std::move(printer.name)](const SpoolerTarget& target) {
    return ListJobs(target, name);
  };
  return call;
}

SpoolerCall<bool> CancelJobCall(const Napi::CallbackInfo& info, CallForm) {
  JobArguments args = ReadJobArguments(info);
  SpoolerCall<bool> call;
  call.toScript = [](Napi::Env env, const bool& canceled) -> Napi::Value {
    return Napi::Boolean::New(env, canceled);
  };
  call.run = [name = std::move(args.printer.name),
              id = args.id](const SpoolerTarget& target) {
    return CancelPrintJob(target, name, id);
  };
  return call;
}

// WaitForJobAsync: GetJob on the worker pool, again and again, until the job
// is done or the time is up. Between two polls no pool thread is held: the
// host's own timer starts the next one on the script thread, and each poll
// goes to the pool within the module's limit. A spooler that cannot be
// reached is asked again until the time is up. A second timer at the
// deadline settles the wait even when a poll never answers; an answer that
// comes after is dropped.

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
            self->SettleOnThrow(timerEnv, [&] { self->TimeIsUp(timerEnv); });
          }
        });
    // Held until it settles: between polls nothing else may hold it (a timer
    // that fired keeps its callback only until the next garbage collection).
    alive_ = shared_from_this();
    try {
      Poll(env);
    } catch (...) {
      deadline_.Cancel(env);
      alive_.reset();
      throw;
    }
  }

 private:
  // Queues one GetJob; throws when it cannot be queued. The poll keeps the
  // wait alive until it answers.
  void Poll(Napi::Env env) {
    std::shared_ptr<JobWait> self = shared_from_this();
    // Each poll reads the target again, as each GetJobAsync would.
    queued_ = QueueWithinLimit<JobStatus>(
        env, JobStatusCall(printer_, id_), TargetAtCall(settings_),
        [self](Napi::Env answerEnv, const Result<JobStatus>& answer) {
          self->queued_ = 0;
          self->SettleOnThrow(answerEnv,
                              [&] { self->Answered(answerEnv, answer); });
        });
  }

  void Answered(Napi::Env env, const Result<JobStatus>& answer) {
    if (settled_) return;
    last_ = answer;
    double now = NowMs();
    bool timeIsUp = now >= deadlineMs_;
    if (answer.ok()) {
      bool done = IsDone(answer.value().state);
      if (done || timeIsUp) {
        SettleWithLast(env, !done);
        return;
      }
    } else if ((answer.error().code != ErrorCode::kSpoolerUnavailable &&
                answer.error().code != ErrorCode::kTimeout) ||
               timeIsUp) {
      SettleWithLast(env, true);
      return;
    }
    // A poll that could not start before the deadline would only be
    // dropped: the deadline's timer settles the wait then.
    if (now + intervalMs_ >= deadlineMs_) return;
    PollAfter(env, std::min(intervalMs_, kLongestTimerMs));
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
    Reject(env, SpoolerError{ErrorCode::kTimeout, text});
  }

  void SettleWithLast(Napi::Env env, bool timedOut) {
    if (last_->ok()) {
      Napi::Object job = JobValue(env, printer_.given, last_->value());
      job.Set("timedOut", Napi::Boolean::New(env, timedOut));
      Settle(env, true, job);
    } else {
      Reject(env, last_->error());
    }
  }

  void Reject(Napi::Env env, const SpoolerError& error) {
    Settle(env, false,
           ScriptError(env, error, ErrorContract::kWithCode).Value());
  }

  void PollAfter(Napi::Env env, double delayMs) {
    std::shared_ptr<JobWait> self = shared_from_this();
    pause_.Start(env, delayMs, [self](Napi::Env timerEnv) {
      self->pause_.Fired();
      if (self->settled_) return;
      self->SettleOnThrow(timerEnv, [&] { self->Poll(timerEnv); });
    });
  }

  // Runs a step on the script thread; whatever goes wrong in it settles the
  // wait instead of leaving it pending for good.
  template <typename Step>
  void SettleOnThrow(Napi::Env env, Step&& step) {
    RejectOnThrow(env, ErrorContract::kWithCode, std::forward<Step>(step),
                  [&](Napi::Value reason) { Settle(env, false, reason); });
  }

  // Once: the timers are withdrawn and a poll still waiting for a thread
  // never goes.
  void Settle(Napi::Env env, bool fulfilled, Napi::Value value) {
    if (settled_) return;
    settled_ = true;
    std::shared_ptr<JobWait> self = std::move(alive_);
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
  std::optional<Result<JobStatus>> last_;
  bool settled_ = false;
  std::shared_ptr<JobWait> alive_;  // itself, until it settles
};

Napi::Value WaitForJob(const Napi::CallbackInfo& info,
                       const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, ErrorContract::kWithCode, [&]() -> Napi::Value {
    auto wait =
        std::make_shared<JobWait>(env, ReadWaitArguments(info), settings);
    wait->Begin(env);
    return wait->Promise();
  });
}

}  // namespace

const BoundFunction SubmitJob = ScriptFunction<SubmitJobCall, CallForm::kPlain>;
const BoundFunction SubmitJobAsync =
    ScriptFunction<SubmitJobCall, CallForm::kAsync>;
const BoundFunction GetJob = ScriptFunction<GetJobCall, CallForm::kPlain>;
const BoundFunction GetJobAsync = ScriptFunction<GetJobCall, CallForm::kAsync>;
const BoundFunction GetJobs = ScriptFunction<GetJobsCall, CallForm::kPlain>;
const BoundFunction GetJobsAsync =
    ScriptFunction<GetJobsCall, CallForm::kAsync>;
const BoundFunction CancelJob = ScriptFunction<CancelJobCall, CallForm::kPlain>;
const BoundFunction CancelJobAsync =
    ScriptFunction<CancelJobCall, CallForm::kAsync>;
const BoundFunction WaitForJobAsync = WaitForJob;

}  // namespace brindlecot
