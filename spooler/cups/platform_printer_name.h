// CUPS names its queues in UTF-8, the script's own form.
#pragma once

#include <string>

namespace brindlecot {

using PrinterName = std::string;

}  // namespace brindlecot
