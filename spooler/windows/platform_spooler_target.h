// Windows has one spooler per machine: there is nothing to choose.
#pragma once

namespace brindlecot {

struct SpoolerTarget {};

}  // namespace brindlecot
