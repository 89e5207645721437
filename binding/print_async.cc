/*
 * Prints on a pool thread and answers script with a promise. Arguments are read and the settings
 * resolved to a target on the script thread; the run then works only on what it captured, and its
 * outcome is turned into a script value back on the script thread.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/print_functions.h"
#include "binding/script_errors.h"
#include "binding/spooler_call.h"
#include "spooler/print_job.h"

namespace brindlecot {
namespace {

// An empty result: success has nothing to report, and script sees undefined.
struct Printed {};

}  // namespace

Napi::Value PrintBufferToPrinterAsync(const Napi::CallbackInfo& info,
                                      const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, Codes::kOmitted, [&]() -> Napi::Value {
    PrintArguments args = ReadPrintArguments(info);
    // Copied now: the script may change or drop its buffer once we return,
    // and a pool thread must never read script memory.
    std::vector<uint8_t> bytes(args.bytes.data,
                               args.bytes.data + args.bytes.length);
    SpoolerCall<Printed> call;
    call.run = [name = std::move(args.printer.name), bytes = std::move(bytes)](
                   const SpoolerTarget& target) -> Result<Printed> {
      Status printed =
          RawDataToPrinter(target, name, bytes.data(), bytes.size());
      // The spooler's error is passed on whole, so its text can become the rejection's.
      if (!printed.ok()) return printed.error();
      return Printed{};
    };
    call.toScript = [](Napi::Env resultEnv, const Printed&) {
      return resultEnv.Undefined();
    };
    // Used when a failure comes with an empty message.
    call.fallbackText =
        "Call to brindlecot::RawDataToPrinter(...) returned FALSE";
    return AnswerLater(env, std::move(call), TargetNow(settings));
  });
}

}  // namespace brindlecot
