#include "binding/byte_view.h"

#include <string>

#include "binding/script_errors.h"

namespace brindlecot {
namespace {

// The host's own reason ("Invalid argument" for a DataView), raised as a
// refused argument so that the job functions give it their code; the print
// functions still throw it as the plain Error they always have.
[[noreturn]] void RefuseView(Napi::Env env) {
  const napi_extended_error_info* last = nullptr;
  if (napi_get_last_error_info(env, &last) != napi_ok ||
      last->error_message == nullptr) {
    throw Napi::Error::New(env);
  }
  std::string reason = last->error_message;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) {
    throw Napi::Error::New(env);
  }
  throw ArgumentError::BrokenRule(std::move(reason));
}

}  // namespace

ByteView ViewOfBytes(Napi::Env env, const Napi::Value& value) {
  napi_typedarray_type type;
  size_t elements = 0;
  void* first = nullptr;
  if (napi_get_typedarray_info(env, value, &type, &elements, &first, nullptr,
                               nullptr) != napi_ok) {
    RefuseView(env);
  }
  void* data = nullptr;
  size_t length = 0;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok) {
    RefuseView(env);
  }
  return ByteView{static_cast<const uint8_t*>(data), length};
}

}  // namespace brindlecot
