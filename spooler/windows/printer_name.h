// The name a printer is opened by: on a print server's target, the server's
// share (\\server\name); elsewhere the name as given.
#pragma once

#include <string>

#include "spooler/print_job.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// A name already in \\machine\name form is left as given, whatever the
// target's server: it names its machine itself.
std::wstring PrinterPath(const SpoolerTarget& target,
                         const PrinterName& printerName);

// Whether `name` is a printer of the target's server (\\server\...), told
// apart the way Windows compares machine names: without regard to case.
bool OnTargetServer(const SpoolerTarget& target, const std::wstring& name);

// "\\server" of "\\server\name"; empty for a printer of this machine.
std::wstring ServerOf(const std::wstring& path);

}  // namespace brindlecot
