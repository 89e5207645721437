// libcups, loaded at first use instead of linked: the module then loads on a
// machine without CUPS (a slim container, a headless box) and says why at
// the first call. Only the declarations of the CUPS headers are used here.
#pragma once

#include <cups/cups.h>

#include <string>

namespace brindlecot {

// The libcups functions the spooler code calls, by their own names.
struct Libcups {
#define BRINDLECOT_LIBCUPS_FUNCTION(name) decltype(&::name) name = nullptr;
#include "spooler/cups/libcups_functions.inc"
#undef BRINDLECOT_LIBCUPS_FUNCTION
};

// libcups.so.2 with every function above, loaded once per process on the
// first call from any thread. Null when it cannot be had; then *errorOut
// (when given) becomes "CUPS is not available: <the loader's text>", the
// same text on every call.
const Libcups* LoadLibcups(std::string* errorOut);

}  // namespace brindlecot
