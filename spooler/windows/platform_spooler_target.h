// The Windows spooler a call talks to: this machine's, or a print server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "spooler/spooler_settings.h"

namespace brindlecot {

struct SpoolerTarget {
  std::optional<std::wstring> server;  // none: this machine's spooler
  uint32_t timeoutMs = kDefaultTimeoutMs;
};

}  // namespace brindlecot
