#pragma once

#include <napi.h>

#include <cstddef>
#include <cstdint>

namespace brindlecot {

// The bytes a script view covers: from its byteOffset for its byteLength.
struct ByteView {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// The host counts the bytes itself (napi_get_buffer_info), for every
// typed-array kind it has, newer ones included; no element-size table of
// ours, and no property that script could redefine. A value that is no typed
// array (a DataView) is refused by the typed-array query with the host's
// last-status text ("Invalid argument"), raised as an ArgumentError.
ByteView ViewOfBytes(Napi::Env env, const Napi::Value& value);

}  // namespace brindlecot
