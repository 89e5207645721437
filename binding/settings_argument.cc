/*
 * Turns the script's settings value into a SpoolerSettings by way of five slots, one per known
 * key, in the order of the key table. Own properties are first collected into the slots, and the
 * later steps work on the slots alone, so a getter on the object cannot change a value between its
 * type check and its use. The first violation throws, so the caller never gets partly filled
 * settings.
 */
#include "binding/settings_argument.h"

#include <cmath>
#include <optional>
#include <string>

#include "binding/script_errors.h"
#include "spooler/spooler_target.h"

namespace brindlecot {
namespace {

// The order matters: ReadSpoolerSettings uses these indexes for its slots, 0 to 3 for the strings
// and 4 for the number.
constexpr const char* kKnownKeys[] = {"server", "encryption", "user",
                                      "password", "timeoutMs"};
constexpr double kLongestTimeoutMs = 2147483647;

bool IsKnown(const std::string& key) {
  for (const char* known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

// The contents rule for every text: not empty, no control characters (a
// line break or a NUL would change what reaches the server).
void CheckText(const std::string& text, const char* what) {
  if (text.empty()) {
    throw ArgumentError::BrokenRule(std::string("settings.") + what +
                                    " cannot be blank");
  }
  // Unsigned, because UTF-8 bytes from 0x80 up would be negative in a signed char and count as
  // below 0x20: 0xC3 passes, a tab (0x09) is refused.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      throw ArgumentError::BrokenRule(std::string("settings.") + what +
                                      " cannot contain control characters");
    }
  }
}

Encryption EncryptionOf(const std::string& word) {
  if (word == "never") return Encryption::kNever;
  if (word == "if-requested") return Encryption::kIfRequested;
  if (word == "required") return Encryption::kRequired;
  throw ArgumentError::BrokenRule(
      "settings.encryption must be 'never', 'if-requested' or 'required'");
}

}  // namespace

SpoolerSettings ReadSpoolerSettings(const Napi::Value& value,
                                    bool* timeoutGiven) {
  SpoolerSettings settings;
  *timeoutGiven = false;
  if (value.IsUndefined() || value.IsNull()) return settings;
  if (!value.IsObject() || value.IsFunction() || value.IsArray()) {
    throw ArgumentError::WrongType("settings must be an object");
  }
  Napi::Object object = value.As<Napi::Object>();

  // Own enumerable string keys, as an object literal has them.
  Napi::Array keys = object.GetPropertyNames();
  std::optional<Napi::Value> values[5];
  for (uint32_t i = 0; i < keys.Length(); ++i) {
    std::string key = keys.Get(i).As<Napi::String>().Utf8Value();
    // GetPropertyNames also lists enumerable keys inherited from the prototype chain; without this
    // skip they would be read as settings or refused as unknown.
    if (!object.HasOwnProperty(key)) continue;
    if (!IsKnown(key)) {
      throw ArgumentError::BrokenRule(
          "settings." + key +
          " is not a setting: server, encryption, user, password and "
          "timeoutMs are");
    }
    for (size_t k = 0; k < 5; ++k) {
      if (key == kKnownKeys[k]) {
        Napi::Value read = object.Get(key);
        // An undefined property leaves its slot empty, as if the key were absent; null fills the
        // slot and then fails the type check.
        if (!read.IsUndefined()) values[k] = read;
      }
    }
  }
  auto& [server, encryption, user, password, timeout] = values;

  for (size_t k = 0; k < 4; ++k) {
    if (values[k] && !values[k]->IsString()) {
      throw ArgumentError::WrongType(std::string("settings.") + kKnownKeys[k] +
                                     " must be a string");
    }
  }
  if (timeout && !timeout->IsNumber()) {
    throw ArgumentError::WrongType("settings.timeoutMs must be a number");
  }

  auto text = [](const std::optional<Napi::Value>& read, const char* what) {
    std::optional<std::string> checked;
    if (read) {
      checked = read->As<Napi::String>().Utf8Value();
      CheckText(*checked, what);
    }
    return checked;
  };
  settings.server = text(server, "server");
  if (std::optional<std::string> word = text(encryption, "encryption")) {
    settings.encryption = EncryptionOf(*word);
  }
  settings.user = text(user, "user");
  settings.password = text(password, "password");
  if (timeout) {
    double ms = timeout->As<Napi::Number>().DoubleValue();
    // The range test is negated so that NaN, which fails both comparisons, is refused. 1.5 is in
    // range but differs from its floor, 1. Passing both tests makes the cast to uint32_t exact.
    if (!(ms >= 1 && ms <= kLongestTimeoutMs) || std::floor(ms) != ms) {
      throw ArgumentError::BrokenRule(
          "settings.timeoutMs must be an integer from 1 to 2147483647");
    }
    settings.timeoutMs = static_cast<uint32_t>(ms);
    *timeoutGiven = true;
  }

  Status accepted = CheckSettings(settings);
  if (!accepted.ok()) throw ArgumentError::BrokenRule(accepted.error().message);
  return settings;
}

}  // namespace brindlecot
