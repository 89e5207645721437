// The only way a CUPS call reaches libcups: libcups loaded, the call's
// target put into effect on this thread (libcups keeps its server,
// encryption, user and password callback per thread), one connection to
// that server opened explicitly, so that a server that is not running reads
// as that and not as an unknown printer, and the requests made on it.
// Everything is released on every way out of a scope. A session about a
// printer asks where its name leads: the target's server for a queue, the
// printer itself for a URI (spooler/cups/printer_address.h).
//
// Every wait is bounded: connecting by the target's timeoutMs, and after
// that any stretch in which the server neither answers nor takes data. A
// request that keeps moving is never cut. The password callback never reads
// the terminal: it gives the target's password once per request, else
// nothing, and the session tells from that which failure it was.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_address.h"
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// What a request carries after its attributes, and the names its failures
// are framed with ("<call> failed: <text>"), one for each step.
struct Exchange {
  const uint8_t* data = nullptr;  // the document, or none
  uint64_t length = 0;
  const char* requestCall = "cupsDoRequest";   // sending the request
  const char* documentCall = "cupsDoRequest";  // sending the document
  const char* answerCall = "cupsDoRequest";    // reading the answer
};

class Session {
 public:
  // About the server as a whole.
  explicit Session(const SpoolerTarget& target) : target_(target) {}
  // About one printer: requests go where its name leads.
  Session(const SpoolerTarget& target, const std::string& printerName)
      : target_(target), address_(AddressOf(printerName)) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // False with kCupsMissing ("CUPS is not available: <text>"),
  // kSpoolerUnavailable ("httpConnect2 failed: <text>"), kTimeout, or
  // kEncryptionUnavailable ("httpEncryption failed: <text>") in *error.
  bool Open(SpoolerError* error);
  // Closes the connection; libcups stays usable.
  void Close();

  // Valid once Open succeeded.
  const Libcups& cups() const { return *cups_; }
  http_t* http() const { return http_; }
  const SpoolerTarget& target() const { return target_; }
  const PrinterAddress& address() const { return address_; }
  // Who answers, for texts: "the printer ipp://..." for a URI of its own,
  // else "the CUPS server HOST:PORT" ("[V6]:PORT"; "at PATH" for a local
  // socket).
  std::string Peer() const;
  // Where requests are posted: the URI's path, else the server's root.
  const char* resource() const {
    return address_.direct() ? address_.resource.c_str() : "/";
  }

  // The queue `name` as this server describes it; null when it has none,
  // with "cupsGetNamedDest failed: <text>" and the status' cause in *error.
  OwnedDest NamedDest(const std::string& name, SpoolerError* error) const;

  // True when the session's printer exists, in one request: a queue or
  // class the server lacks fails with "cupsGetNamedDest failed: <text>".
  bool HasQueue(SpoolerError* error) const;

  // The target's password goes with the next request unasked, where the
  // server is known to ask for it: one request instead of a refusal and the
  // same again.
  void OfferPassword() const;

  // The default destination by libcups' rules (LPDEST, PRINTER, lpoptions,
  // the server's default). Null when there is none (*none true, *error
  // untouched) or it could not be asked (*error).
  OwnedDest DefaultDest(bool* none, SpoolerError* error) const;

  // A request made as the target's user, so that cupsd shows the user's own
  // jobs' private values (their names) to them.
  ipp_t* UserRequest(ipp_op_t operation) const;
  // The same, about the session's printer: its queue's URI on the server,
  // or the printer's own URI.
  ipp_t* PrinterRequest(ipp_op_t operation) const;
  // Where the session's printer takes its jobs: the URI's path, or the
  // queue's "/printers/NAME".
  std::string JobResource() const;

  // Sends `request` (which it frees) and returns the answer; null when cupsd
  // refused it, or could not be asked, with the reason in *error unless the
  // status is one of `answers`. *answered (when given): the answer's status,
  // or IPP_STATUS_ERROR_INTERNAL when none came.
  OwnedIpp Ask(ipp_t* request, SpoolerError* error,
               std::initializer_list<ipp_status_t> answers = {},
               ipp_status_t* answered = nullptr) const;

  // Sends `request` (which it frees) to `resource`, then the exchange's
  // document, and returns the server's answer, whatever its status. Sent
  // again once when the server asked for credentials that libcups could
  // then supply (a password, or the local peer's own). Null when no answer
  // came, with *error:
  //   kTimeout           no answer or no progress within the bound, or, for
  //                      a document, the connection lost after all of it
  //                      was sent (the server may have it whole);
  //   kAuthRequired      the server asks for a password the target lacks;
  //   kAccessDenied      it refused the one given;
  //   kJobFailed         the document was cut off (nothing was accepted);
  //   kSpoolerUnavailable, or the cause of an HTTP status, otherwise.
  // Once a document has been sent, a failure resets the connection, so that
  // no more of it reaches the server.
  OwnedIpp Send(ipp_t* request, const std::string& resource,
                const Exchange& exchange, SpoolerError* error) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Progress {
    Clock::time_point last;    // when anything last moved
    int64_t written = 0;       // bytes of the document handed to libcups
    int64_t acknowledged = 0;  // of those, the most the server had taken
    bool timedOut = false;
  };
  struct Credentials {
    bool given = false;        // the password went out for this request
    bool askedInVain = false;  // asked, with none to give
  };

  void UseTarget() const;
  bool StartEncryption(SpoolerError* error);
  void Reset() const;
  // Who a lost connection's text names: the printer of a URI, else "the
  // CUPS server" alone, as it always has.
  std::string LostPeer() const;
  // "ipp://localhost:PORT/printers/QUEUE", or the printer's own URI.
  std::string PrinterUri() const;
  // Why no answer came, once libcups gave up on `request`.
  void AssignNoAnswer(http_status_t status, const char* call, bool documentSent,
                      SpoolerError* error) const;
  // Why the document could not be sent whole.
  void AssignDocumentFailure(http_status_t status, const std::string& resource,
                             const Exchange& exchange,
                             SpoolerError* error) const;

  static int OnTick(http_t* http, void* session);
  static const char* OnPassword(const char* prompt, http_t* http,
                                const char* method, const char* resource,
                                void* session);

  const SpoolerTarget& target_;
  PrinterAddress address_;
  const Libcups* cups_ = nullptr;
  http_t* http_ = nullptr;
  mutable Progress progress_;
  mutable Credentials credentials_;
};

}  // namespace brindlecot
