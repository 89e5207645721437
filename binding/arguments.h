// The argument contract of every function, and of new Spooler(settings?).
// Each reader checks all types first, then the contents, then what the
// platform takes, and returns what it checked, read once from script:
// nothing is read from the script twice. A refusal is thrown as a
// CallFailure (binding/errors.h): a TypeError for a wrong count or type, an
// Error for wrong content, both ERR_INVALID_ARGUMENT where a code is given.
#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "spooler/print_job.h"
#include "spooler/spooler_settings.h"
#include "spooler/watch.h"

namespace brindlecot {

// The bytes a script view covers: from its byteOffset for its byteLength.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// A printer name as the caller gave it, and in the spooler's form.
struct PrinterArgument {
  std::string given;
  PrinterName name;
};

// (buff, printername): "Expected (Buffer, string)", then "buff parameter
// cannot be zero-length" and the name's rules.
struct PrintArguments {
  ByteView bytes;  // the script's own memory, valid during the call
  PrinterArgument printer;
};
PrintArguments ReadPrintArguments(const Napi::CallbackInfo& info);

// (printername): "Expected (string)", then the name's rules.
PrinterArgument ReadPrinterArgument(const Napi::CallbackInfo& info);

// (buff, printername, options?) with options.documentName and
// options.documentFormat, a MIME media type kept in lower case.
struct SubmitArguments {
  PrintArguments print;
  std::string documentName;
  std::optional<std::string> documentFormat;
};
SubmitArguments ReadSubmitArguments(const Napi::CallbackInfo& info);

// (printername, id): "Expected (string, number)", then the name's rules and
// an id from 1 to 4294967295.
struct JobArguments {
  PrinterArgument printer;
  uint32_t id = 0;
};
JobArguments ReadJobArguments(const Napi::CallbackInfo& info);

// (printername, id, { timeoutMs, intervalMs? }).
struct WaitArguments {
  JobArguments job;
  double timeoutMs = 0;
  double intervalMs = 0;
};
WaitArguments ReadWaitArguments(const Napi::CallbackInfo& info);

// new Spooler(settings?): undefined or null are the defaults. No text ever
// holds the password.
struct GivenSettings {
  SpoolerSettings settings;
  bool timeoutGiven = false;  // else settings.timeoutMs is the default
};
GivenSettings ReadSpoolerSettings(const Napi::Value& value);

// (printers, { jobs, intervalMs, timeoutMs? }, onBatch) of
// OpenPrinterWatch: printers an array of names or null.
struct WatchArguments {
  WatchRequest request;
  std::optional<uint32_t> timeoutMs;
  Napi::Function onBatch;
};
WatchArguments ReadWatchArguments(const Napi::CallbackInfo& info);

}  // namespace brindlecot
