// The job functions: a job submitted with its id, what the spooler says
// about it afterwards, its cancellation, and a bounded wait for its end.
#pragma once

#include <napi.h>

#include <cstdint>

#include "binding/arguments.h"
#include "binding/spooler_call.h"
#include "spooler/jobs.h"

namespace brindlecot {

// (buff, printername, options?) -> { printer, id, documentName }.
Napi::Value SubmitJob(const Napi::CallbackInfo& info);
Napi::Value SubmitJobAsync(const Napi::CallbackInfo& info);

// (printername, id) -> Job.
Napi::Value GetJob(const Napi::CallbackInfo& info);
Napi::Value GetJobAsync(const Napi::CallbackInfo& info);

// (printername) -> Job[], the jobs not done.
Napi::Value GetJobs(const Napi::CallbackInfo& info);
Napi::Value GetJobsAsync(const Napi::CallbackInfo& info);

// (printername, id) -> boolean: cancelled now.
Napi::Value CancelJob(const Napi::CallbackInfo& info);
Napi::Value CancelJobAsync(const Napi::CallbackInfo& info);

// (printername, id, { timeoutMs, intervalMs }) -> Promise<Job & { timedOut }>.
Napi::Value WaitForJobAsync(const Napi::CallbackInfo& info);

// GetJob's spooler call, as GetJob, GetJobAsync and each poll of a wait run
// it.
SpoolerCall<JobStatus> JobQuery(PrinterArgument printer, uint32_t id);

}  // namespace brindlecot
