#include "spooler/spooler_target.h"

#include "spooler/windows/text_conversion.h"

namespace brindlecot {

SpoolerTarget CurrentSpoolerTarget(const SpoolerSettings& settings) {
  SpoolerTarget target;
  if (settings.server) target.server = Utf8ToWide(*settings.server);
  target.timeoutMs = settings.timeoutMs;
  return target;
}

}  // namespace brindlecot
