#include "spooler/spooler_target.h"

namespace brindlecot {

SpoolerTarget CurrentSpoolerTarget() { return {}; }

void UseSpoolerTarget(const SpoolerTarget&) {}

}  // namespace brindlecot
