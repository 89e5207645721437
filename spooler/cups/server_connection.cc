/*
 * Holds one libcups connection to the configured server and looks queues up on it; Open must
 * succeed before NamedDest, since libcups takes a null http_ as its default connection.
 */
#include "spooler/cups/server_connection.h"

#include <sys/socket.h>

#include "spooler/cups/cups_error.h"

namespace brindlecot {
namespace {

// 30 s, for connecting only; a later lookup is not bounded by it.
constexpr int kConnectTimeoutMs = 30000;

}  // namespace

bool ServerConnection::Open(std::string* errorOut) {
  // Opening again would otherwise leak the earlier connection.
  Close();
  // cupsServer() first: it reads the configuration that ippPort() answers
  // from (a "host:port" server sets the port).
  const char* server = cups_.cupsServer();
  int port = cups_.ippPort();
  http_ =
      cups_.httpConnect2(server, port, nullptr, AF_UNSPEC,
                         cups_.cupsEncryption(), 1, kConnectTimeoutMs, nullptr);
  if (http_ == nullptr) {
    AssignCupsError(cups_, errorOut, "httpConnect2");
    return false;
  }
  return true;
}

void ServerConnection::Close() {
  if (http_ != nullptr) cups_.httpClose(http_);
  // Makes a second Close, such as the destructor's, do nothing.
  http_ = nullptr;
}

OwnedDest ServerConnection::NamedDest(const std::string& name,
                                      std::string* errorOut) const {
  // The deleter keeps a pointer to the Libcups, which must therefore outlive the returned dest.
  OwnedDest dest(cups_.cupsGetNamedDest(http_, name.c_str(), nullptr),
                 DestFree{&cups_});
  if (dest == nullptr) AssignCupsError(cups_, errorOut, "cupsGetNamedDest");
  return dest;
}

}  // namespace brindlecot
