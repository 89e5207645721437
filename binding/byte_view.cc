#include "binding/byte_view.h"

namespace brindlecot {

ByteView ViewOfBytes(Napi::Env env, const Napi::Value& value) {
  napi_typedarray_type type;
  size_t elements = 0;
  void* first = nullptr;
  napi_status status = napi_get_typedarray_info(env, value, &type, &elements,
                                                &first, nullptr, nullptr);
  if (status != napi_ok) throw Napi::Error::New(env);
  void* data = nullptr;
  size_t length = 0;
  status = napi_get_buffer_info(env, value, &data, &length);
  if (status != napi_ok) throw Napi::Error::New(env);
  return ByteView{static_cast<const uint8_t*>(data), length};
}

}  // namespace brindlecot
