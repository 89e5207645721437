// On Windows the spooler takes printer names as UTF-16, one unit per wchar_t.
#pragma once

#include <string>

namespace brindlecot {

using PrinterName = std::wstring;

}  // namespace brindlecot
