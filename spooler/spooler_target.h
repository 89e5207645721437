// Which spooler a call talks to, and how. The choice can change while the
// process runs (on CUPS: CUPS_SERVER, CUPS_ENCRYPTION or client.conf name
// another server), so it is resolved on the script thread at each call, as
// the printer name is, and handed to the seam's functions, which put it into
// effect on whichever thread then runs the call.
#pragma once

#include <optional>
#include <string>

#include "platform_spooler_target.h"  // the platform's SpoolerTarget
#include "spooler/result.h"
#include "spooler/spooler_settings.h"

namespace brindlecot {

// `settings`, with what they leave open filled in from the environment and
// the spooler's own configuration now. Runs on the script thread, at the
// call. Fails with kInvalidArgument when the system refuses to convert the
// server's name.
Result<SpoolerTarget> CurrentSpoolerTarget(const SpoolerSettings& settings);

// Whether this platform's spooler can take `settings`: kInvalidArgument, in
// words for the caller, when it cannot. Asked once, when a script makes the
// settings, after their types and the rules every platform shares were
// checked.
Status CheckSettings(const SpoolerSettings& settings);

}  // namespace brindlecot
