// What CUPS cannot take of the settings: a server that is no host, host:port,
// [v6]:port or socket path. Everything else is the server's to judge.
#include <cstdlib>

#include "spooler/spooler_target.h"

namespace brindlecot {
namespace {

bool IsPort(const std::string& digits) {
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  long port = std::strtol(digits.c_str(), nullptr, 10);
  return port >= 1 && port <= 65535;
}

bool IsServer(const std::string& server) {
  if (server[0] == '/') return true;  // a local socket
  std::string host = server;
  if (server[0] == '[') {
    size_t close = server.find(']');
    if (close == std::string::npos || close == 1) return false;
    std::string rest = server.substr(close + 1);
    return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
  }
  size_t colon = server.rfind(':');
  if (colon != std::string::npos) {
    // Bare IPv6 addresses go in brackets.
    if (server.find(':') != colon) return false;
    host = server.substr(0, colon);
    if (!IsPort(server.substr(colon + 1))) return false;
  }
  return !host.empty() && host.find_first_of(" /[]") == std::string::npos;
}

}  // namespace

Status CheckSettings(const SpoolerSettings& settings) {
  if (settings.server && !IsServer(*settings.server)) {
    return SpoolerError{
        ErrorCode::kInvalidArgument,
        "server must be a host, host:port, [address]:port or a socket's path"};
  }
  return Done{};
}

}  // namespace brindlecot
