// The CUPS server a call talks to, and as whom, as libcups resolves them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "spooler/spooler_settings.h"

namespace brindlecot {

struct SpoolerTarget {
  // cupsServer(): a host name or a local socket's path; empty when libcups
  // cannot be loaded (every call then says so).
  std::string server;
  int port = 0;        // ippPort()
  int encryption = 0;  // cupsEncryption(), an http_encryption_t
  std::string user;    // cupsUser(), or the settings' user
  std::optional<std::string> password;
  uint32_t timeoutMs = kDefaultTimeoutMs;
};

}  // namespace brindlecot
