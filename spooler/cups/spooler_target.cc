#include "spooler/spooler_target.h"

#include "spooler/cups/libcups.h"

namespace brindlecot {
namespace {

// libcups' mark for "not read yet": the next cupsEncryption() reads it.
constexpr auto kEncryptionUnread = static_cast<http_encryption_t>(-1);

}  // namespace

SpoolerTarget CurrentSpoolerTarget() {
  SpoolerTarget target;
  const Libcups* cups = LoadLibcups(nullptr);
  if (cups == nullptr) return target;
  // libcups reads its choice once per thread and keeps it; forgetting it
  // makes cupsServer() read the environment and client.conf again. The
  // server first: it also drops the thread's connection, whose encryption
  // would otherwise be changed.
  cups->cupsSetServer(nullptr);
  cups->cupsSetEncryption(kEncryptionUnread);
  target.server = cups->cupsServer();
  target.port = cups->ippPort();
  target.encryption = cups->cupsEncryption();
  return target;
}

void UseSpoolerTarget(const SpoolerTarget& target) {
  if (target.server.empty()) return;
  const Libcups* cups = LoadLibcups(nullptr);
  if (cups == nullptr) return;
  // A server given without a port keeps the thread's old one: set both.
  // Besides the connection, libcups compares them with a queue's own URI to
  // tell the server's queues from devices reached directly.
  cups->cupsSetServer(target.server.c_str());
  cups->ippSetPort(target.port);
  cups->cupsSetEncryption(static_cast<http_encryption_t>(target.encryption));
}

}  // namespace brindlecot
