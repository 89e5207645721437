/*
 * Turns C++ exceptions into script errors in two steps: FailureOf reduces an exception to a code
 * and a message, and ScriptError builds the JavaScript object from them. ScriptErrorOf chains the
 * two and adds the error class, which FailureOf's result does not carry.
 */
#include "binding/errors.h"

#include <new>

namespace brindlecot {

Napi::Error ScriptError(Napi::Env env, const SpoolerError& error,
                        ErrorContract contract, ScriptErrorType type) {
  Napi::Error script = type == ScriptErrorType::kTypeError
                           ? Napi::TypeError::New(env, error.message)
                           : Napi::Error::New(env, error.message);
  // Under kWithoutCode the property is absent, not undefined.
  if (contract == ErrorContract::kWithCode) {
    script.Value().Set("code",
                       Napi::String::New(env, ErrorCodeName(error.code)));
  }
  return script;
}

SpoolerError FailureOf(const std::exception& exception) {
  if (const auto* failure = dynamic_cast<const CallFailure*>(&exception)) {
    return failure->error();
  }
  bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&exception) != nullptr;
  return SpoolerError{
      outOfMemory ? ErrorCode::kOutOfMemory : ErrorCode::kSpoolerError,
      exception.what()};
}

Napi::Error ScriptErrorOf(Napi::Env env, const std::exception& exception,
                          ErrorContract contract) {
  // Without a CallFailure there is no type to pass on: std::bad_alloc gives a plain Error.
  const auto* failure = dynamic_cast<const CallFailure*>(&exception);
  return ScriptError(env, FailureOf(exception), contract,
                     failure ? failure->type() : ScriptErrorType::kError);
}

}  // namespace brindlecot
