#pragma once

#include <napi.h>

#include <cstdint>
#include <vector>

#include "spooler/print_job.h"
#include "spooler/spooler_target.h"

// One asynchronous print job: runs on a pool thread over its own copies of
// the name and the bytes, then settles its promise on the script thread.
// Deletes itself after completion.
class PrintJobWorker : public Napi::AsyncWorker {
 public:
  PrintJobWorker(Napi::Env env, brindlecot::PrinterName printerName,
                 std::vector<uint8_t> bytes);
  ~PrintJobWorker() override;

  Napi::Promise Promise() const { return deferred.Promise(); }

 protected:
  void Execute() override;
  void OnOK() override;
  void OnError(const Napi::Error& error) override;

 private:
  Napi::Promise::Deferred deferred;
  // Read here, on the script thread, when the call is made.
  brindlecot::SpoolerTarget target = brindlecot::CurrentSpoolerTarget();
  brindlecot::PrinterName printerName;
  std::vector<uint8_t> bytes;
};
