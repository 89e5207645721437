// One connection to the CUPS server that libcups' own rules name (CUPS_SERVER,
// client.conf, the local socket), opened explicitly so that a server that is
// not running reads as that and not as an unknown printer. Closed on every
// way out of a scope.
#pragma once

#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"

namespace brindlecot {

class ServerConnection {
 public:
  explicit ServerConnection(const Libcups& cups) : cups_(cups) {}
  ~ServerConnection() { Close(); }
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  // False with "httpConnect2 failed: <text>" in *errorOut (when given).
  bool Open(std::string* errorOut);
  void Close();
  // The queue `name` as this server describes it; null, with
  // "cupsGetNamedDest failed: <text>" in *errorOut, when it has none.
  OwnedDest NamedDest(const std::string& name, std::string* errorOut) const;
  http_t* get() const { return http_; }

 private:
  const Libcups& cups_;
  http_t* http_ = nullptr;
};

}  // namespace brindlecot
