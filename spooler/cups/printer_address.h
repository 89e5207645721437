// Where a printer name leads on Linux: a queue of the target's CUPS server,
// or, for an ipp:// or ipps:// URI, the IPP printer (a printer application,
// a network printer) at that URI, asked directly. Every CUPS call decides it
// here, through the session.
#pragma once

#include <string>

#include "spooler/printer_names.h"  // IsPrinterUri

namespace brindlecot {

struct PrinterAddress {
  // The queue, NAME of NAME/INSTANCE: jobs belong to the queue, not its
  // instances. Empty for a URI.
  std::string queue;
  // A URI's own printer: the URI as given, and where it leads.
  std::string uri;
  // As the URI names it, without brackets, percent-decoded: a name, an
  // address, or a local socket's path ("ipp://%2Frun%2Fcups.sock/...").
  std::string host;
  int port = 0;          // the URI's, else IPP's 631
  std::string resource;  // the URI's path, where its requests are posted
  bool tls = false;      // ipps:

  bool direct() const { return !uri.empty(); }
};

// The printer a URI names; false, with why in *why, for one that names no
// host, has a user, a bad port, a query or fragment, or no path.
bool ParsePrinterUri(const std::string& uri, PrinterAddress* address,
                     std::string* why);

// %XX as the byte it stands for; false for a % without two hex digits.
bool PercentDecoded(const std::string& text, std::string* decoded);

// Where `printerName` leads; a URI must have passed ParsePrinterUri.
PrinterAddress AddressOf(const std::string& printerName);

}  // namespace brindlecot
