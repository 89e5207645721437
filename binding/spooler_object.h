// new Spooler(settings?): an object with every function of the module, plain
// and ...Async, bound to its settings. It keeps the settings only (each call
// still resolves its target at the call and opens its own connection), the
// password natively: script never sees it.
#pragma once

#include <napi.h>

namespace brindlecot {

// The class, made once per environment.
Napi::Function SpoolerClass(Napi::Env env);

}  // namespace brindlecot
