// The module's registration: every function it exports, declared here and
// listed in module.cc in the order of the exports. Each is written once,
// over the settings of the spooler it reaches: the exports get the defaults,
// each Spooler object its own. Each function family's file defines its
// functions: the two print functions (print.cc), the printer queries
// (printers.cc), the job functions (jobs.cc); every function but the print
// functions in a plain and a ...Async form, and with a `code` on its errors.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

#include "spooler/spooler_settings.h"

namespace brindlecot {

using BoundFunction = Napi::Value (*)(const Napi::CallbackInfo& info,
                                      const SpoolerSettings& settings);

struct NamedFunction {
  std::string name;
  BoundFunction function;
};

using FunctionList = std::vector<NamedFunction>;

// Every function, in the order the module exports them.
const FunctionList& ModuleFunctions();

// (buff, printername) -> boolean, on the script thread: false when the
// spooler refused, with no reason.
extern const BoundFunction PrintBufferToPrinter;
// (buff, printername) -> Promise<undefined>: copies the bytes and runs the
// job on the host's worker pool; rejects with the spooler's text.
extern const BoundFunction PrintBufferToPrinterAsync;

// GetPrinters() -> Printer[], GetDefaultPrinter() -> string | null (extra
// arguments ignored), GetPrinterInfo(printername) -> PrinterInfo.
extern const BoundFunction GetPrinters, GetPrintersAsync;
extern const BoundFunction GetDefaultPrinter, GetDefaultPrinterAsync;
extern const BoundFunction GetPrinterInfo, GetPrinterInfoAsync;

// SubmitJob(buff, printername, options?) -> { printer, id, documentName }
// GetJob(printername, id) -> Job
// GetJobs(printername) -> Job[], the jobs not done
// CancelJob(printername, id) -> boolean: cancelled now
// WaitForJobAsync(printername, id, { timeoutMs, intervalMs? })
//   -> Promise<Job & { timedOut }>
extern const BoundFunction SubmitJob, SubmitJobAsync;
extern const BoundFunction GetJob, GetJobAsync;
extern const BoundFunction GetJobs, GetJobsAsync;
extern const BoundFunction CancelJob, CancelJobAsync;
extern const BoundFunction WaitForJobAsync;

// OpenPrinterWatch(printers | null, { jobs, intervalMs, timeoutMs? },
//   onBatch) -> { mode, close(), ref(), unref() } (watch.cc): what the
// spooler says of its printers and jobs, followed on a thread of the watch's
// own and handed to onBatch in batches of observations. The public watcher
// is built over it in script.
extern const BoundFunction OpenPrinterWatch;

// new Spooler(settings?) (spooler_object.cc), made once per environment.
Napi::Function SpoolerClass(Napi::Env env);

}  // namespace brindlecot
