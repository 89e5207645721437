// What the printer queries hand to script.
#pragma once

#include <napi.h>

#include <optional>
#include <string>
#include <vector>

#include "spooler/printers.h"

namespace brindlecot {

// [{ name, isDefault, isNetwork }, ...]
Napi::Value PrinterListValue(Napi::Env env,
                             const std::vector<PrinterEntry>& list);

// The name, or null.
Napi::Value DefaultPrinterValue(Napi::Env env,
                                const std::optional<std::string>& name);

// { name, driverName, driverVersion, datatype, portName, isNetwork,
//   isDefault, status, jobs, message }; driverVersion and message null where
//   the spooler has none.
Napi::Value PrinterInfoValue(Napi::Env env, const PrinterDetails& details);

}  // namespace brindlecot
