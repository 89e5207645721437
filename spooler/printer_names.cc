/*
 * Checks names by their text alone: an IPP scheme at the start, or a usable port.
 */
#include "spooler/printer_names.h"

#include <cctype>
#include <cstdlib>

namespace brindlecot {
namespace {

// `prefix` must be lower case, since only `text` is folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsPrinterUri(const std::string& name) {
  return StartsWithNoCase(name, "ipp://") || StartsWithNoCase(name, "ipps://");
}

std::optional<int> PortNumber(const std::string& digits) {
  // Five digits at most keep strtol from overflowing: "00080" gives 80, while "65536" passes here
  // and fails the range below.
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  long port = std::strtol(digits.c_str(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return static_cast<int>(port);
}

}  // namespace brindlecot
