// The only way a CUPS call reaches libcups: libcups loaded, the call's
// target put into effect on this thread (libcups keeps its server,
// encryption and user per thread), one connection to that server opened
// explicitly, so that a server that is not running reads as that and not as
// an unknown printer, and the requests made on it. Everything is released on
// every way out of a scope. What a call must bound or answer for (its time,
// its credentials) belongs here, where every request passes. A session about
// a printer asks where its name leads: the target's server for a queue, the
// printer itself for a URI (spooler/cups/printer_address.h).
#pragma once

#include <initializer_list>
#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_address.h"
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

class Session {
 public:
  // About the server as a whole.
  explicit Session(const SpoolerTarget& target) : target_(target) {}
  // About one printer: requests go where its name leads.
  Session(const SpoolerTarget& target, const std::string& printerName)
      : target_(target), address_(AddressOf(printerName)) {}
  ~Session() { Close(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False with kCupsMissing ("CUPS is not available: <text>") or
  // kSpoolerUnavailable ("httpConnect2 failed: <text>") in *error.
  bool Open(SpoolerError* error);
  // Closes the connection; libcups stays usable.
  void Close();

  // Valid once Open succeeded.
  const Libcups& cups() const { return *cups_; }
  http_t* http() const { return http_; }
  const SpoolerTarget& target() const { return target_; }
  const PrinterAddress& address() const { return address_; }
  // Who answers, for texts: "the printer ipp://..." for a URI of its own,
  // else "the CUPS server HOST:PORT" (HOST alone for a local socket).
  std::string Peer() const;
  // Where requests are posted: the URI's path, else the server's root.
  const char* resource() const {
    return address_.direct() ? address_.resource.c_str() : "/";
  }

  // The queue `name` as this server describes it; null when it has none,
  // with "cupsGetNamedDest failed: <text>" and the status' cause in *error.
  OwnedDest NamedDest(const std::string& name, SpoolerError* error) const;

  // A request made as the target's user, so that cupsd shows the user's own
  // jobs' private values (their names) to them.
  ipp_t* UserRequest(ipp_op_t operation) const;
  // The same, about the session's printer: its queue's URI on the server,
  // or the printer's own URI.
  ipp_t* PrinterRequest(ipp_op_t operation) const;

  // Sends `request` (which it frees) and returns the answer; null when cupsd
  // refused it, or could not be asked, with the reason in *error unless the
  // status is one of `answers`.
  OwnedIpp Ask(ipp_t* request, SpoolerError* error,
               std::initializer_list<ipp_status_t> answers = {}) const;

 private:
  void UseTarget() const;

  const SpoolerTarget& target_;
  PrinterAddress address_;
  const Libcups* cups_ = nullptr;
  http_t* http_ = nullptr;
};

}  // namespace brindlecot
