// A seam function's Result as the tests read it: true with the answer in
// *answer, or false with the failure in *error.
#pragma once

#include <utility>

#include "spooler/result.h"

template <typename T>
bool Answered(brindlecot::Result<T> result, T* answer,
              brindlecot::SpoolerError* error) {
  if (!result.ok()) {
    *error = result.error();
    return false;
  }
  *answer = std::move(result.value());
  return true;
}

inline bool Answered(brindlecot::Status result,
                     brindlecot::SpoolerError* error) {
  if (!result.ok()) *error = result.error();
  return result.ok();
}
