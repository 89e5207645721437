// Which spooler a call talks to. The choice can change while the process
// runs (on CUPS: CUPS_SERVER, CUPS_ENCRYPTION or client.conf name another
// server), and the spooler library keeps it per thread. So it is read on the
// script thread at each call, as the printer name is, and put into effect on
// whichever thread then runs the call.
#pragma once

#include "platform_spooler_target.h"  // the platform's SpoolerTarget

namespace brindlecot {

// What the environment and the spooler's own configuration name now. Runs on
// the script thread, at the call. Raises nothing but std::bad_alloc.
SpoolerTarget CurrentSpoolerTarget();

// Makes `target` the one this thread's spooler calls use, before the call.
void UseSpoolerTarget(const SpoolerTarget& target);

}  // namespace brindlecot
