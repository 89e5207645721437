/*
 * Carries one print job through a pool thread and settles its promise from OnOK or OnError, which
 * run on the script thread.
 */
#include "binding/print_job_worker.h"

#include <string>
#include <utility>

#include "spooler/print_job.h"

PrintJobWorker::PrintJobWorker(Napi::Env env,
                               brindlecot::PrinterName printerName,
                               std::vector<uint8_t> bytes)
    : Napi::AsyncWorker(env),
      deferred(Napi::Promise::Deferred::New(env)),
      printerName(std::move(printerName)),
      bytes(std::move(bytes)) {}

PrintJobWorker::~PrintJobWorker() = default;

void PrintJobWorker::Execute() {
  // Must come before the print, which is given no target of its own.
  brindlecot::UseSpoolerTarget(target);
  std::string errorText;
  if (!brindlecot::RawDataToPrinter(printerName, bytes.data(), bytes.size(),
                                    &errorText)) {
    // The base class takes an empty error text for success, so without the fallback a failed print
    // would resolve the promise.
    SetError(errorText.empty()
                 ? "Call to brindlecot::RawDataToPrinter(...) returned FALSE"
                 : errorText);
  }
}

void PrintJobWorker::OnOK() { deferred.Resolve(Env().Undefined()); }

void PrintJobWorker::OnError(const Napi::Error& error) {
  deferred.Reject(error.Value());
}
