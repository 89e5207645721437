#include <memory>
#include <utility>
#include <vector>

#include "binding/byte_view.h"
#include "binding/print_functions.h"
#include "binding/print_job_worker.h"
#include "binding/script_errors.h"
#include "spooler/print_job.h"

Napi::Value PrintBufferToPrinterAsync(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, [&]() -> Napi::Value {
    ValidatePrintArguments(info);
    // Copied now: the script may change or drop its buffer once we return,
    // and a pool thread must never read script memory.
    ByteView view = ViewOfBytes(env, info[0]);
    std::vector<uint8_t> bytes(view.data, view.data + view.length);
    brindlecot::PrinterName name =
        brindlecot::ToPrinterName(info[1].As<Napi::String>().Utf8Value());

    // Owned here until queued, so that a failed Queue releases the work, the
    // name and the bytes before the error leaves; afterwards the worker
    // deletes itself.
    std::unique_ptr<PrintJobWorker> worker(
        new PrintJobWorker(env, std::move(name), std::move(bytes)));
    Napi::Promise promise = worker->Promise();
    worker->Queue();
    worker.release();
    return promise;
  });
}
