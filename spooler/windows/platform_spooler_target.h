// The Windows spooler a call talks to: this machine's, or a print server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "spooler/spooler_settings.h"

namespace brindlecot {

struct SpoolerTarget {
  // \\server; none: this machine's spooler.
  std::optional<std::wstring> server;
  uint32_t timeoutMs = kDefaultTimeoutMs;
};

}  // namespace brindlecot
