// How native failures reach script. The print functions throw and reject
// plain errors, as they always have; every other function adds a `code` that
// names the cause the same way on every platform.
#pragma once

#include <napi.h>

#include <exception>
#include <new>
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
  } catch (const std::bad_alloc& e) {
    throw ScriptError(env, SpoolerError{ErrorCode::kOutOfMemory, e.what()},
                      codes);
  } catch (const std::exception& e) {
    throw ScriptError(env, SpoolerError{ErrorCode::kSpoolerError, e.what()},
                      codes);
  }
}

}  // namespace brindlecot
