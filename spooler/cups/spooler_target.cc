#include "spooler/spooler_target.h"

#include "spooler/cups/libcups.h"
#include "spooler/printer_names.h"

namespace brindlecot {
namespace {

// libcups' mark for "not read yet": the next cupsEncryption() reads it.
constexpr auto kEncryptionUnread = static_cast<http_encryption_t>(-1);

http_encryption_t Chosen(Encryption encryption) {
  switch (encryption) {
    case Encryption::kNever:
      return HTTP_ENCRYPTION_NEVER;
    case Encryption::kIfRequested:
      return HTTP_ENCRYPTION_IF_REQUESTED;
    case Encryption::kRequired:
      return HTTP_ENCRYPTION_REQUIRED;
    case Encryption::kEnvironment:
      break;
  }
  return kEncryptionUnread;
}

// What CUPS cannot take: a server that is no host, host:port, [v6]:port or
// socket path. Everything else is the server's to judge.
bool IsServer(const std::string& server) {
  if (server[0] == '/') return true;  // a local socket
  std::string host = server;
  if (server[0] == '[') {
    size_t close = server.find(']');
    if (close == std::string::npos || close == 1) return false;
    std::string rest = server.substr(close + 1);
    return rest.empty() || (rest[0] == ':' && PortNumber(rest.substr(1)));
  }
  size_t colon = server.rfind(':');
  if (colon != std::string::npos) {
    // Bare IPv6 addresses go in brackets.
    if (server.find(':') != colon) return false;
    host = server.substr(0, colon);
    if (!PortNumber(server.substr(colon + 1))) return false;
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

Result<SpoolerTarget> CurrentSpoolerTarget(const SpoolerSettings& settings) {
  SpoolerTarget target;
  target.password = settings.password;
  target.timeoutMs = settings.timeoutMs;
  const Libcups* cups = LoadLibcups(nullptr);
  if (cups == nullptr) return target;
  // libcups reads its choice once per thread and keeps it; forgetting it
  // makes cupsServer() read the environment and client.conf again. The
  // server first: it also drops the thread's connection, whose encryption
  // would otherwise be changed. A server of the settings' own takes the port
  // it names, else IPP's default, never the environment's.
  cups->cupsSetServer(nullptr);
  if (settings.server) cups->cupsSetServer(settings.server->c_str());
  cups->cupsSetEncryption(Chosen(settings.encryption));
  target.server = cups->cupsServer();
  target.port = cups->ippPort();
  target.encryption = cups->cupsEncryption();
  target.user = settings.user ? *settings.user : cups->cupsUser();
  return target;
}

}  // namespace brindlecot
