// Failure texts for libcups calls.
#pragma once

#include <string>

#include "spooler/cups/libcups.h"

namespace brindlecot {

// Replaces *errorOut with "<function> failed: <cupsLastErrorString()>", or
// with libcups' name for the last status when it left no text. Call it right
// after the failed call: later calls replace the thread's last error. Does
// nothing when errorOut is null.
void AssignCupsError(const Libcups& cups, std::string* errorOut,
                     const char* function);

}  // namespace brindlecot
