// Every function of the module is written once, over the settings of the
// spooler it reaches: the module's own functions pass the defaults, a
// Spooler object its own.
#pragma once

#include <napi.h>

#include <string>
#include <vector>

#include "spooler/spooler_settings.h"

namespace brindlecot {

using BoundFunction = Napi::Value (*)(const Napi::CallbackInfo& info,
                                      const SpoolerSettings& settings);

struct NamedFunction {
  std::string name;
  BoundFunction function;
};

using FunctionList = std::vector<NamedFunction>;

// Every function, in the order the module exports them.
const FunctionList& ModuleFunctions();

}  // namespace brindlecot
