// SubmitJob, GetJob, GetJobs and CancelJob, each in both forms. Their errors
// carry a code, argument errors included.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/both_forms.h"
#include "binding/job_functions.h"
#include "binding/job_values.h"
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
              options = JobOptions{std::move(args.documentName),
                                   std::move(args.documentFormat)},
              bytes = std::move(bytes)](const SpoolerTarget& target) {
    return SubmitRawJob(target, name, DataOf(bytes), LengthOf(bytes), options);
  };
  return call;
}

SpoolerCall<std::vector<JobStatus>> GetJobsCall(const Napi::CallbackInfo& info,
                                                Form) {
  PrinterArgument printer = ReadPrinterArgument(info);
  SpoolerCall<std::vector<JobStatus>> call;
  call.codes = Codes::kAttached;
  call.toScript = [given = printer.given](Napi::Env env,
                                          const std::vector<JobStatus>& jobs) {
    return JobListValue(env, given, jobs);
  };
  call.run = [name = std::move(printer.name)](const SpoolerTarget& target) {
    return ListJobs(target, name);
  };
  return call;
}

SpoolerCall<bool> CancelJobCall(const Napi::CallbackInfo& info, Form) {
  JobArguments args = ReadJobArguments(info);
  SpoolerCall<bool> call;
  call.codes = Codes::kAttached;
  call.toScript = [](Napi::Env env, const bool& canceled) -> Napi::Value {
    return Napi::Boolean::New(env, canceled);
  };
  call.run = [name = std::move(args.printer.name),
              id = args.id](const SpoolerTarget& target) {
    return CancelPrintJob(target, name, id);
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
  call.run = [name = std::move(printer.name), id](const SpoolerTarget& target) {
    return QueryJob(target, name, id);
  };
  return call;
}

namespace {

SpoolerCall<uint32_t> SubmitJobCall(const Napi::CallbackInfo& info, Form form) {
  SubmitArguments args = ReadSubmitArguments(info);
  ByteView bytes = args.print.bytes;
  // The script's own memory, as PrintBufferToPrinter sends it, for a call
  // that runs while the argument keeps it alive; copied now for the pool,
  // whose threads must never read script memory.
  if (form == Form::kNow) return SubmitCall(std::move(args), bytes);
  std::vector<uint8_t> copy(bytes.data, bytes.data + bytes.length);
  return SubmitCall(std::move(args), std::move(copy));
}

SpoolerCall<JobStatus> GetJobCall(const Napi::CallbackInfo& info, Form) {
  JobArguments args = ReadJobArguments(info);
  return JobQuery(std::move(args.printer), args.id);
}

}  // namespace

void AddJobFunctions(FunctionList* functions) {
  AddBothForms<SubmitJobCall>(functions, "SubmitJob");
  AddBothForms<GetJobCall>(functions, "GetJob");
  AddBothForms<GetJobsCall>(functions, "GetJobs");
  AddBothForms<CancelJobCall>(functions, "CancelJob");
  functions->push_back({"WaitForJobAsync", WaitForJobAsync});
}

}  // namespace brindlecot
