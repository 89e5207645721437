#include <string>

#include "binding/byte_view.h"
#include "binding/print_functions.h"

namespace {

// The content rules for a printer name, the same for every function.
void ValidatePrinterName(Napi::Env env, const Napi::Value& value) {
  std::string name = value.As<Napi::String>().Utf8Value();
  if (name.empty()) {
    throw Napi::Error::New(env, "printername parameter cannot be blank");
  }
  // The conversion to UTF-16 stops at the first zero byte, which would send
  // the job to another printer than the one named.
  if (name.find('\0') != std::string::npos) {
    throw Napi::Error::New(
        env, "printername parameter cannot contain NUL characters");
  }
}

}  // namespace

void ValidatePrintArguments(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  // All type checks come before any content check.
  if (info.Length() < 2 || !info[0].IsBuffer() || !info[1].IsString()) {
    throw Napi::TypeError::New(env, "Expected (Buffer, string)");
  }
  if (ViewOfBytes(env, info[0]).length == 0) {
    throw Napi::Error::New(env, "buff parameter cannot be zero-length");
  }
  ValidatePrinterName(env, info[1]);
}

void ValidatePrinterNameArgument(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  if (info.Length() < 1 || !info[0].IsString()) {
    throw Napi::TypeError::New(env, "Expected (string)");
  }
  ValidatePrinterName(env, info[0]);
}
