// The only way a CUPS call reaches libcups: libcups loaded, the call's
// target put into effect on this thread (libcups keeps its server,
// encryption and user per thread), one connection to that server opened
// explicitly, so that a server that is not running reads as that and not as
// an unknown printer, and the requests made on it. Everything is released on
// every way out of a scope. What a call must bound or answer for (its time,
// its credentials) belongs here, where every request passes.
#pragma once

#include <initializer_list>
#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

class Session {
 public:
  explicit Session(const SpoolerTarget& target) : target_(target) {}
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

  // The queue `name` as this server describes it; null when it has none,
  // with "cupsGetNamedDest failed: <text>" and the status' cause in *error.
  OwnedDest NamedDest(const std::string& name, SpoolerError* error) const;

  // A request made as the target's user, so that cupsd shows the user's own
  // jobs' private values (their names) to them.
  ipp_t* UserRequest(ipp_op_t operation) const;
  // The same, about the queue `queue`.
  ipp_t* QueueRequest(ipp_op_t operation, const std::string& queue) const;

  // Sends `request` (which it frees) and returns the answer; null when cupsd
  // refused it, or could not be asked, with the reason in *error unless the
  // status is one of `answers`.
  OwnedIpp Ask(ipp_t* request, SpoolerError* error,
               std::initializer_list<ipp_status_t> answers = {}) const;

 private:
  void UseTarget() const;

  const SpoolerTarget& target_;
  const Libcups* cups_ = nullptr;
  http_t* http_ = nullptr;
};

}  // namespace brindlecot
