// The pieces every answer to script is made of: lists, words, and texts or
// numbers that may be absent (null in an answer, undefined among a
// Spooler's settings). Used on the script thread only.
#pragma once

#include <napi.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spooler/jobs.h"

namespace brindlecot {

inline Napi::Value ScriptValue(Napi::Env env, const std::string& text) {
  return Napi::String::New(env, text);
}

inline Napi::Value ScriptValue(Napi::Env env, uint32_t number) {
  return Napi::Number::New(env, number);
}

// The value, or `absent` when there is none.
template <typename T>
Napi::Value ValueOr(Napi::Env env, const std::optional<T>& value,
                    Napi::Value absent) {
  return value ? ScriptValue(env, *value) : absent;
}

template <typename T>
Napi::Value ValueOrNull(Napi::Env env, const std::optional<T>& value) {
  return ValueOr(env, value, env.Null());
}

// An array of `each(item)`, in the items' order.
template <typename T, typename Each>
Napi::Array ListValue(Napi::Env env, const std::vector<T>& items, Each&& each) {
  Napi::Array array = Napi::Array::New(env, items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    array.Set(static_cast<uint32_t>(i), each(items[i]));
  }
  return array;
}

inline Napi::Array WordsValue(Napi::Env env,
                              const std::vector<std::string>& words) {
  return ListValue(env, words, [env](const std::string& word) {
    return ScriptValue(env, word);
  });
}

// A job as GetJob answers it (jobs.cc): { id, printer, documentName, state,
// done, reasons, printerStatus, message, completedAt }, `printer` as the
// caller named it.
Napi::Object JobValue(Napi::Env env, const std::string& printer,
                      const JobStatus& status);

}  // namespace brindlecot
