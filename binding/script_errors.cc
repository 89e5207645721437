/*
 * Both conversions to a script error end in one helper that decides whether the `code` property is
 * set, so they differ only in how the error object and its code are chosen.
 */
#include "binding/script_errors.h"

#include <new>

namespace brindlecot {
namespace {

Napi::Error WithCode(Napi::Error error, ErrorCode code, Codes codes) {
  if (codes == Codes::kAttached) {
    error.Value().Set("code",
                      Napi::String::New(error.Env(), ErrorCodeName(code)));
  }
  return error;
}

}  // namespace

Napi::Error ArgumentError::ToScript(Napi::Env env, Codes codes) const {
  Napi::Error error = wrongType_ ? Napi::TypeError::New(env, message_)
                                 : Napi::Error::New(env, message_);
  return WithCode(std::move(error), ErrorCode::kInvalidArgument, codes);
}

SpoolerError FailureOf(const std::exception& exception) {
  // A pointer cast gives null instead of throwing on another type, and it also matches classes
  // derived from std::bad_alloc, such as std::bad_array_new_length.
  bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&exception) != nullptr;
  return SpoolerError{
      outOfMemory ? ErrorCode::kOutOfMemory : ErrorCode::kSpoolerError,
      exception.what()};
}

Napi::Error ScriptError(Napi::Env env, const SpoolerError& failure,
                        Codes codes) {
  return WithCode(Napi::Error::New(env, failure.message), failure.code, codes);
}

}  // namespace brindlecot
