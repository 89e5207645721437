// new Spooler(settings?): the settings as a script gives them, checked once,
// all types first, then their contents, then what the platform takes. Each
// property is read once. A broken rule is raised as an ArgumentError; no
// text ever holds the password.
#pragma once

#include <napi.h>

#include "spooler/spooler_settings.h"

namespace brindlecot {

// undefined or null: the defaults. *timeoutGiven tells whether timeoutMs
// was given or is the default.
SpoolerSettings ReadSpoolerSettings(const Napi::Value& settings,
                                    bool* timeoutGiven);

}  // namespace brindlecot
