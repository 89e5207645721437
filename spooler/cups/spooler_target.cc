#include "spooler/spooler_target.h"

#include "spooler/cups/libcups.h"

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

}  // namespace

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
