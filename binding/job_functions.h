// The job functions: a job submitted with its id, what the spooler says
// about it afterwards, its cancellation, and a bounded wait for its end.
#pragma once

#include <napi.h>

#include <cstdint>

#include "binding/arguments.h"
#include "binding/bound_function.h"
#include "binding/spooler_call.h"
#include "spooler/jobs.h"

namespace brindlecot {

// SubmitJob, GetJob, GetJobs and CancelJob, each plain and ...Async, then
// WaitForJobAsync, added in that order:
//   SubmitJob(buff, printername, options?) -> { printer, id, documentName }
//   GetJob(printername, id) -> Job
//   GetJobs(printername) -> Job[], the jobs not done
//   CancelJob(printername, id) -> boolean: cancelled now
void AddJobFunctions(FunctionList* functions);

// (printername, id, { timeoutMs, intervalMs }) -> Promise<Job & { timedOut }>.
Napi::Value WaitForJobAsync(const Napi::CallbackInfo& info,
                            const SpoolerSettings& settings);

// GetJob's spooler call, as GetJob, GetJobAsync and each poll of a wait run
// it.
SpoolerCall<JobStatus> JobQuery(PrinterArgument printer, uint32_t id);

}  // namespace brindlecot
