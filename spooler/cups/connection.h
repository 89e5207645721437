// The one way a CUPS call reaches its peer: the target's CUPS server, or an
// IPP printer of its own URI. libcups is loaded, the target put into effect
// on the thread that uses the connection (libcups keeps its server,
// encryption, user and password callback per thread), and the connection
// opened explicitly at the first request, so that a server that is not
// running reads as that and not as an unknown printer. It serves one call
// or, held by a long-lived owner on one thread, request after request: a
// connection the server dropped while idle is opened again, also when that
// shows only once a request has gone.
//
// Every wait is bounded: connecting, and the TLS handshake, by the target's
// timeoutMs; a request by its own bound, counted from the last time anything
// moved, so that a request that keeps moving is never cut. The password
// callback never reads the terminal: it gives the target's password once
// per request, else nothing, and the connection tells from that which
// failure it was.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_address.h"
#include "spooler/result.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// What a request carries after its attributes.
struct Document {
  const uint8_t* data = nullptr;
  uint64_t length = 0;
};

class Connection {
 public:
  // To the target's server.
  explicit Connection(const SpoolerTarget& target);
  // To where `printer`'s requests go: the server for a queue, the printer
  // itself for a URI.
  Connection(const SpoolerTarget& target, const PrinterAddress& printer);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // libcups loaded and the target in effect on this thread, before any
  // request is built: kCupsMissing ("CUPS is not available: <text>")
  // otherwise. Opens nothing yet.
  Status Start();

  // Valid once Start succeeded.
  const Libcups& cups() const { return *cups_; }
  const SpoolerTarget& target() const { return target_; }
  // Where requests that name no printer's path are posted: the URI's path,
  // else the server's root.
  const std::string& resource() const { return resource_; }
  // Who answers, for texts: "the printer ipp://..." for a URI of its own,
  // else "the CUPS server HOST:PORT" ("[V6]:PORT"; "at PATH" for a local
  // socket).
  const std::string& peer() const { return peer_; }

  // Sends `request` (which it frees) to `resource`, then `document`, and
  // returns the answer, whatever its IPP status. Connects first where no
  // connection is open. `boundMs`: the request's own bound, 0 for the
  // target's. Sent again once when the server asked for credentials that
  // libcups could then supply, or for encryption; and once, on a fresh
  // connection with a bound of its own, when a connection kept from an
  // earlier request was lost before any answer and the request is safe to
  // repeat (a query, Get-Notifications, Renew- or Cancel-Subscription: never
  // a document, a cancel or a new subscription). Every failure is framed by
  // the request's operation:
  //   kTimeout           no answer or no progress within the bound, or, for
  //                      a document, the connection lost after all of it
  //                      was sent (the server may have it whole);
  //   kAuthRequired      the server asks for a password the target lacks;
  //   kAccessDenied      it refused the one given;
  //   kJobFailed         the document was cut off (nothing was accepted);
  //   kEncryptionUnavailable  encryption is required and not offered;
  //   kSpoolerUnavailable (refused, no route, lost, interrupted), or the
  //                      cause of an HTTP refusal, otherwise.
  // After a failure the connection is closed (reset, once any of a
  // document was sent, so that no more of it reaches the server); the next
  // request opens it again.
  Result<OwnedIpp> Exchange(ipp_t* request, const std::string& resource,
                            Document document = {}, uint32_t boundMs = 0);

  // The target's password goes with the next request unasked, where the
  // server is known to ask for it: one request instead of a refusal and the
  // same again.
  void OfferPassword();

  // From any thread: ends the request in flight at once (its connect and
  // TLS handshake too), and refuses every later one until Resume(), each
  // with kSpoolerUnavailable "... was interrupted" (interrupted() then
  // tells it from a real failure).
  void Interrupt();
  void Resume();
  bool interrupted() const { return interrupted_.load(); }

  void Close();

 private:
  using Clock = std::chrono::steady_clock;
  // What moved in the current request, as the tick sees it.
  struct Progress {
    Clock::time_point last;  // when anything last moved
    std::chrono::milliseconds bound{0};
    int64_t written = 0;       // bytes of the document handed to libcups
    int64_t acknowledged = 0;  // of those, the most the server had taken
    bool timedOut = false;
  };
  struct Credentials {
    bool given = false;        // the password went out for this request
    bool askedInVain = false;  // asked, with none to give
  };
  struct Answer;

  Status Connect(ipp_op_t operation);
  Status StartEncryption(ipp_op_t operation);
  bool PeerClosed() const;
  void Watch(http_t* http);
  void TrackSocket();
  Answer ReadAnswer(const std::string& resource);
  SpoolerError Interrupted(ipp_op_t operation) const;
  SpoolerError NoAnswer(ipp_op_t operation, http_status_t status,
                        bool documentSent);
  SpoolerError DocumentFailed(ipp_op_t operation, http_status_t status,
                              const std::string& resource);
  std::string Within() const;
  void Reset();

  static int OnTick(http_t* http, void* connection);
  static const char* OnPassword(const char* prompt, http_t* http,
                                const char* method, const char* resource,
                                void* connection);

  SpoolerTarget target_;
  // The peer: the server, or the printer of a URI.
  std::string host_;
  int port_ = 0;
  bool tls_ = false;  // ipps:, TLS from the first byte
  std::string resource_;
  std::string peer_;

  const Libcups* cups_ = nullptr;
  http_t* http_ = nullptr;
  bool used_ = false;  // a request has been answered on this connection
  // The server answered with an HTTP refusal, not libcups' failure.
  bool refused_ = false;
  std::string pendingAuth_;  // OfferPassword's, for the next request
  Progress progress_;
  Credentials credentials_;

  // What Interrupt() may touch from another thread.
  std::mutex socketMutex_;
  int socket_ = -1;
  std::atomic<bool> interrupted_{false};
  // libcups' own flag for a connect in flight, which it reads as it waits.
  int cancel_ = 0;
};

}  // namespace brindlecot
