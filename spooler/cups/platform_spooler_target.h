// The CUPS server a call talks to, as libcups resolves it.
#pragma once

#include <string>

namespace brindlecot {

struct SpoolerTarget {
  // cupsServer(): a host name or a local socket's path; empty when libcups
  // cannot be loaded (every call then says so).
  std::string server;
  int port = 0;        // ippPort()
  int encryption = 0;  // cupsEncryption(), an http_encryption_t
};

}  // namespace brindlecot
