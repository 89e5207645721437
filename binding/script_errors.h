// How native failures reach script. The print functions throw and reject
// plain errors, as they always have; every other function adds a `code` that
// names the cause the same way on every platform.
#pragma once

#include <napi.h>

#include <exception>
#include <string>

#include "spooler/spooler_error.h"

namespace brindlecot {

enum class Codes { kOmitted, kAttached };

// A refused argument, raised while the arguments are read. The function's
// edge turns it into a TypeError (wrong count or type) or an Error (wrong
// content).
class ArgumentError {
 public:
  static ArgumentError WrongType(std::string message) {
    return ArgumentError(true, std::move(message));
  }
  static ArgumentError BrokenRule(std::string message) {
    return ArgumentError(false, std::move(message));
  }

  Napi::Error ToScript(Napi::Env env, Codes codes) const;

 private:
  ArgumentError(bool wrongType, std::string message)
      : wrongType_(wrongType), message_(std::move(message)) {}

  bool wrongType_;
  std::string message_;
};

// An Error carrying the failure's text, and its code when `codes` says so.
Napi::Error ScriptError(Napi::Env env, const SpoolerError& failure,
                        Codes codes);

// What a standard exception that left a call stands for: memory that ran
// out (std::bad_alloc), else a refusal with its what() text. Every place
// that catches one asks here, on the script thread or a pool thread alike;
// a Napi::Error, which is one too, must be caught before.
SpoolerError FailureOf(const std::exception& exception);

// Runs a step on the script thread that must not throw: whatever leaves it
// goes to `reject` as a script value instead, a Napi::Error as it is.
template <typename Step, typename Reject>
void RejectingThrows(Napi::Env env, Codes codes, Step&& step, Reject&& reject) {
  try {
    step();
  } catch (const Napi::Error& error) {
    reject(error.Value());
  } catch (const std::exception& e) {
    reject(ScriptError(env, FailureOf(e), codes).Value());
  }
}

// Runs a script function's body. A Napi::Error leaves unchanged (a script
// exception already raised, a failed Node-API call, or an error made below);
// any other standard exception leaves as an Error with its what() text. The
// Napi::Error handler must come before the standard one: a Napi::Error is a
// std::exception too.
template <typename Body>
Napi::Value WithScriptErrors(Napi::Env env, Codes codes, Body&& body) {
  try {
    return body();
  } catch (const ArgumentError& refused) {
    throw refused.ToScript(env, codes);
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw ScriptError(env, FailureOf(e), codes);
  }
}

}  // namespace brindlecot
