// What every function of the spooler gives back: its answer, or why there is
// none (a SpoolerError with its code and text). Nothing else leaves the
// spooler's functions but std::bad_alloc.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "spooler/spooler_error.h"

namespace brindlecot {

template <typename T>
class [[nodiscard]] Result {
 public:
  template <typename U = T,
            typename = std::enable_if_t<
                std::is_constructible_v<T, U&&> &&
                !std::is_same_v<std::decay_t<U>, SpoolerError> &&
                !std::is_same_v<std::decay_t<U>, Result>>>
  Result(U&& value)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(SpoolerError error)  // NOLINT(google-explicit-constructor)
      : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const SpoolerError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, SpoolerError> state_;
};

// The answer of a function that has nothing to give back but success.
struct Done {};
using Status = Result<Done>;

}  // namespace brindlecot
