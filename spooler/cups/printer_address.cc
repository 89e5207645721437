/*
 * Turns a printer name into the address its requests go to. ParsePrinterUri splits a URI into
 * host, port, path and TLS flag, and AddressOf cuts a name that yields no such address down to its
 * queue. Parsing fills a local copy, so the caller's address changes on success alone, while each
 * refusal puts its reason in *why.
 */
#include "spooler/cups/printer_address.h"

#include <cctype>
#include <optional>
#include <utility>

namespace brindlecot {
namespace {

constexpr int kIppPort = 631;

// The prefix must be in lower case, as only the text is folded.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
      return false;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// %XX as the byte it stands for; false for a % without two hex digits.
bool PercentDecoded(const std::string& text, std::string* decoded) {
  decoded->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *decoded += text[i];
      continue;
    }
    // i + 2 is the second digit's index, so "%4" stops here before anything past the end is read,
    // while "%41" gives 4 * 16 + 1 = 65, an A.
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 ||
        HexValue(text[i + 2]) < 0) {
      return false;
    }
    *decoded +=
        static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return true;
}

bool ParsePrinterUri(const std::string& uri, PrinterAddress* address,
                     std::string* why) {
  PrinterAddress parsed;
  parsed.tls = StartsWithNoCase(uri, "ipps://");
  size_t start = parsed.tls ? 7 : 6;
  size_t slash = uri.find('/', start);
  std::string authority = uri.substr(start, slash - start);
  parsed.resource = slash == std::string::npos ? "" : uri.substr(slash);
  if (authority.find('@') != std::string::npos) {
    *why = "a printer URI cannot carry a user name";
    return false;
  }
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    // [::1]:8631 gives host ::1 and port 8631; the brackets keep the address's own colons apart
    // from the port's.
    size_t close = authority.find(']');
    if (close == std::string::npos) {
      *why = "a printer URI's IPv6 address must end with ]";
      return false;
    }
    parsed.host = authority.substr(1, close - 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') {
      *why = "a printer URI's IPv6 address must be followed by :PORT or /";
      return false;
    }
    if (!rest.empty()) port = rest.substr(1);
  } else {
    size_t colon = authority.find(':');
    parsed.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  // Percent-encoded as libcups reads it: an IPv6 zone (%25), or a local
  // socket's path (%2F...).
  std::string host;
  // Decoded only after the split, so that an encoded / or : is not taken for a separator. A %00 is
  // refused because it would end the host early when read as a C string.
  if (!PercentDecoded(parsed.host, &host) ||
      host.find('\0') != std::string::npos) {
    *why = "a printer URI's host has a bad % escape";
    return false;
  }
  parsed.host = std::move(host);
  if (parsed.host.empty()) {
    *why = "a printer URI must name a host";
    return false;
  }
  parsed.port = kIppPort;
  if (!port.empty()) {
    std::optional<int> number = PortNumber(port);
    if (!number) {
      *why = "a printer URI's port must be a number from 1 to 65535";
      return false;
    }
    parsed.port = *number;
  }
  if (parsed.resource.empty() || parsed.resource == "/") {
    *why =
        "a printer URI must name the printer's path, as "
        "ipp://HOST:PORT/ipp/print";
    return false;
  }
  if (parsed.resource.find_first_of("?#") != std::string::npos) {
    *why = "a printer URI cannot carry a query or fragment";
    return false;
  }
  parsed.uri = uri;
  *address = std::move(parsed);
  return true;
}

PrinterAddress AddressOf(const std::string& printerName) {
  PrinterAddress address;
  std::string ignored;
  if (IsPrinterUri(printerName) &&
      ParsePrinterUri(printerName, &address, &ignored)) {
    return address;
  }
  address = PrinterAddress{};
  // office/duplex gives office; a name without a slash stays whole.
  address.queue = printerName.substr(0, printerName.find('/'));
  return address;
}

}  // namespace brindlecot
