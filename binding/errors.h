// How failures reach script, decided here only. Below the edge of a function
// a failure is a SpoolerError (spooler/result.h): the spooler's, or a refused
// argument (kInvalidArgument); on the script thread it travels as a
// CallFailure. At the edge it becomes a script Error: with a `code` for every
// function but the two print functions, which keep the plain errors they
// have always had.
#pragma once

#include <napi.h>

#include <exception>
#include <string>
#include <utility>

#include "spooler/spooler_error.h"

namespace brindlecot {

// Whether a function's errors carry their `code`: those of all but the two
// print functions do.
enum class ErrorContract { kWithCode, kWithoutCode };

// A refused argument of the wrong type or count is a TypeError; everything
// else an Error.
enum class ScriptErrorType { kError, kTypeError };

// A failure thrown on the script thread: a refused argument, or a spooler
// call answered there.
class CallFailure : public std::exception {
 public:
  explicit CallFailure(SpoolerError error,
                       ScriptErrorType type = ScriptErrorType::kError)
      : error_(std::move(error)), type_(type) {}

  static CallFailure WrongArgumentType(std::string message) {
    return CallFailure({ErrorCode::kInvalidArgument, std::move(message)},
                       ScriptErrorType::kTypeError);
  }
  static CallFailure InvalidArgument(std::string message) {
    return CallFailure({ErrorCode::kInvalidArgument, std::move(message)});
  }

  const SpoolerError& error() const { return error_; }
  ScriptErrorType type() const { return type_; }
  const char* what() const noexcept override { return error_.message.c_str(); }

 private:
  SpoolerError error_;
  ScriptErrorType type_;
};

// The one mapping of a failure to a script error.
Napi::Error ScriptError(Napi::Env env, const SpoolerError& error,
                        ErrorContract contract,
                        ScriptErrorType type = ScriptErrorType::kError);

// What an exception that left a call stands for, on the script thread or a
// pool thread alike: a CallFailure its own error, memory that ran out
// (std::bad_alloc) kOutOfMemory, anything else (a Napi::Error included) a
// refusal with its what() text.
SpoolerError FailureOf(const std::exception& exception);

// The script error any other exception than a Napi::Error stands for.
Napi::Error ScriptErrorOf(Napi::Env env, const std::exception& exception,
                          ErrorContract contract);

// Runs a script function's body; what leaves it leaves as a script error. A
// Napi::Error (a script exception already raised, or a failed Node-API call)
// leaves as it is, and is caught first: it is a std::exception too.
template <typename Body>
Napi::Value WithScriptErrors(Napi::Env env, ErrorContract contract,
                             Body&& body) {
  try {
    return body();
  } catch (const Napi::Error&) {
    throw;
  } catch (const std::exception& e) {
    throw ScriptErrorOf(env, e, contract);
  }
}

// Runs a step on the script thread that must not throw (a promise waits on
// it): what leaves it goes to `reject` as a script value instead.
template <typename Step, typename Reject>
void RejectOnThrow(Napi::Env env, ErrorContract contract, Step&& step,
                   Reject&& reject) {
  try {
    step();
  } catch (const Napi::Error& error) {
    reject(error.Value());
  } catch (const std::exception& e) {
    reject(ScriptErrorOf(env, e, contract).Value());
  }
}

}  // namespace brindlecot
