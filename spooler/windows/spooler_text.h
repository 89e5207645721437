#pragma once

#include <windows.h>

#include <string>

#include "spooler/windows/text_conversion.h"

namespace brindlecot {

// A string the spooler left in one of its records, as UTF-8; null reads as
// empty.
inline std::string SpoolerText(LPCWSTR text) {
  return text == nullptr ? std::string() : WideToUtf8(text);
}

}  // namespace brindlecot
