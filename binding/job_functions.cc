// SubmitJob, GetJob, GetJobs and CancelJob, each in both forms. Their errors
// carry a code, argument errors included.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/job_functions.h"
#include "binding/job_values.h"
#include "binding/script_errors.h"
#include "binding/spooler_call.h"
#include "spooler/jobs.h"

namespace brindlecot {
namespace {

const uint8_t* DataOf(const ByteView& view) { return view.data; }
const uint8_t* DataOf(const std::vector<uint8_t>& copy) { return copy.data(); }
uint64_t LengthOf(const ByteView& view) { return view.length; }
uint64_t LengthOf(const std::vector<uint8_t>& copy) { return copy.size(); }

// `bytes`: the script's own memory for the plain form, which runs while the
// argument keeps it alive; the call's own copy for the pool.
template <typename Bytes>
SpoolerCall<uint32_t> SubmitCall(SubmitArguments args, Bytes bytes) {
  SpoolerCall<uint32_t> call;
  call.codes = Codes::kAttached;
  call.toScript = [given = args.print.printer.given,
                   documentName = args.documentName](
                      Napi::Env env, const uint32_t& id) -> Napi::Value {
    return SubmittedJobValue(env, given, id, documentName);
  };
  call.run = [name = std::move(args.print.printer.name),
              documentName = std::move(args.documentName),
              bytes = std::move(bytes)](const SpoolerTarget& target,
                                        uint32_t* id, SpoolerError* error) {
    return SubmitRawJob(target, name, DataOf(bytes), LengthOf(bytes),
                        JobOptions{documentName, std::nullopt}, id, error);
  };
  return call;
}

SpoolerCall<std::vector<JobStatus>> GetJobsCall(
    const Napi::CallbackInfo& info) {
  PrinterArgument printer = ReadPrinterArgument(info);
  SpoolerCall<std::vector<JobStatus>> call;
  call.codes = Codes::kAttached;
  call.toScript = [given = printer.given](Napi::Env env,
                                          const std::vector<JobStatus>& jobs) {
    return JobListValue(env, given, jobs);
  };
  call.run = [name = std::move(printer.name)](const SpoolerTarget& target,
                                              std::vector<JobStatus>* jobs,
                                              SpoolerError* error) {
    return ListJobs(target, name, jobs, error);
  };
  return call;
}

SpoolerCall<bool> CancelJobCall(const Napi::CallbackInfo& info) {
  JobArguments args = ReadJobArguments(info);
  SpoolerCall<bool> call;
  call.codes = Codes::kAttached;
  call.toScript = [](Napi::Env env, const bool& canceled) -> Napi::Value {
    return Napi::Boolean::New(env, canceled);
  };
  call.run = [name = std::move(args.printer.name), id = args.id](
                 const SpoolerTarget& target, bool* canceled,
                 SpoolerError* error) {
    return CancelPrintJob(target, name, id, canceled, error);
  };
  return call;
}

}  // namespace

SpoolerCall<JobStatus> JobQuery(PrinterArgument printer, uint32_t id) {
  SpoolerCall<JobStatus> call;
  call.codes = Codes::kAttached;
  call.toScript = [given = printer.given](
                      Napi::Env env, const JobStatus& status) -> Napi::Value {
    return JobValue(env, given, status);
  };
  call.run = [name = std::move(printer.name), id](const SpoolerTarget& target,
                                                  JobStatus* status,
                                                  SpoolerError* error) {
    return QueryJob(target, name, id, status, error);
  };
  return call;
}

Napi::Value SubmitJob(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    // The script's own memory, as PrintBufferToPrinter sends it.
    SubmitArguments args = ReadSubmitArguments(info);
    ByteView bytes = args.print.bytes;
    return AnswerNow(env, SubmitCall(std::move(args), bytes), ModuleTarget());
  });
}

Napi::Value SubmitJobAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    SubmitArguments args = ReadSubmitArguments(info);
    // Copied now: a pool thread must never read script memory.
    std::vector<uint8_t> copy(args.print.bytes.data,
                              args.print.bytes.data + args.print.bytes.length);
    return AnswerLater(env, SubmitCall(std::move(args), std::move(copy)),
                       ModuleTarget());
  });
}

Napi::Value GetJob(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    JobArguments args = ReadJobArguments(info);
    return AnswerNow(env, JobQuery(std::move(args.printer), args.id),
                     ModuleTarget());
  });
}

Napi::Value GetJobAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    JobArguments args = ReadJobArguments(info);
    return AnswerLater(env, JobQuery(std::move(args.printer), args.id),
                       ModuleTarget());
  });
}

Napi::Value GetJobs(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerNow(env, GetJobsCall(info), ModuleTarget());
  });
}

Napi::Value GetJobsAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerLater(env, GetJobsCall(info), ModuleTarget());
  });
}

Napi::Value CancelJob(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerNow(env, CancelJobCall(info), ModuleTarget());
  });
}

Napi::Value CancelJobAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kAttached, [&] {
    return AnswerLater(env, CancelJobCall(info), ModuleTarget());
  });
}

}  // namespace brindlecot
