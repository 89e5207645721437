// What a caller may choose about the spooler a call reaches, the same on
// every platform. Nothing here is read from the environment: that happens
// when the settings become a SpoolerTarget (spooler/spooler_target.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brindlecot {

enum class Encryption {
  kEnvironment,  // what the spooler's own configuration says
  kNever,
  kIfRequested,
  kRequired,
};

// The bound a call gets when the caller sets none.
inline constexpr uint32_t kDefaultTimeoutMs = 30000;

struct SpoolerSettings {
  // The print server, UTF-8 ("host", "host:port", or on CUPS a socket's
  // path); none: the one the environment names.
  std::optional<std::string> server;
  Encryption encryption = Encryption::kEnvironment;
  std::optional<std::string> user;      // none: the signed-in user
  std::optional<std::string> password;  // never part of any text
  uint32_t timeoutMs = kDefaultTimeoutMs;
};

}  // namespace brindlecot
