// Rules about the names a caller gives, the same on every spooler: written
// once, for both backends.
#pragma once

#include <optional>
#include <string>

namespace brindlecot {

// "ipp://" or "ipps://" at the start, in any case: a printer reached by its
// URI (asked directly on CUPS; refused on Windows, which has no such name).
bool IsPrinterUri(const std::string& name);

// A TCP port in decimal digits, 1 to 65535, as a server or a printer URI
// names one; nullopt for anything else (no digits, a sign, more than five).
std::optional<int> PortNumber(const std::string& digits);

// "\\" at the start: a Windows name that names its machine itself
// ("\\server", "\\server\printer"), in UTF-8 or UTF-16.
template <typename Char>
bool NamesItsMachine(const std::basic_string<Char>& name) {
  return name.size() >= 2 && name[0] == Char('\\') && name[1] == Char('\\');
}

}  // namespace brindlecot
