// OpenPrinterWatch: what the spooler says of its printers and jobs, followed
// on a thread of the watch's own (spooler/watch.h) and handed to a script
// callback in batches. The public watcher is built over it in script, which
// also checks the arguments; here a wrong one is only refused.
#pragma once

#include <napi.h>

#include "spooler/spooler_settings.h"

namespace brindlecot {

// (printers: string[] | null, { jobs, intervalMs, timeoutMs? }, onBatch)
//   -> { mode, close(), ref(), unref() }
// onBatch(observations) gets every observation made since its last call, in
// order, as plain objects whose `kind` is printer, job, removed, snapshot,
// unreachable or reachable. A new handle keeps the process alive until
// close() or unref(); after close() no batch arrives.
Napi::Value OpenPrinterWatch(const Napi::CallbackInfo& info,
                             const SpoolerSettings& settings);

}  // namespace brindlecot
