// Which spooler a call talks to, and how. The choice can change while the
// process runs (on CUPS: CUPS_SERVER, CUPS_ENCRYPTION or client.conf name
// another server), so it is resolved on the script thread at each call, as
// the printer name is, and handed to the seam's functions, which put it into
// effect on whichever thread then runs the call.
#pragma once

#include <optional>
#include <string>

#include "platform_spooler_target.h"  // the platform's SpoolerTarget
#include "spooler/spooler_settings.h"

namespace brindlecot {

// `settings`, with what they leave open filled in from the environment and
// the spooler's own configuration now. Runs on the script thread, at the
// call. Throws std::runtime_error when the system refuses to convert the
// server's name; raises nothing else but std::bad_alloc.
SpoolerTarget CurrentSpoolerTarget(const SpoolerSettings& settings);

// Why this platform's spooler cannot take `settings`, in words for the
// caller; none when it can. Asked once, when a script makes the settings,
// after their types and the rules every platform shares were checked.
// Raises nothing but std::bad_alloc.
std::optional<std::string> SettingsRefusal(const SpoolerSettings& settings);

}  // namespace brindlecot
