// What a watch asks a CUPS server or an IPP printer, and the only place the
// watch reaches libcups: one connection (a Session) held for as long as it
// works, the requests of a subscription (create, renew, cancel, ask for its
// events) and the reads of printers and jobs, each answer read into plain
// values. A request in flight can be ended from another thread.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "spooler/cups/job_status.h"
#include "spooler/cups/libcups.h"
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

class Session;

// A printer as Get-Printer-Attributes or CUPS-Get-Printers gives it.
struct PrinterAnswer {
  std::string name;    // printer-name (a URI's printer: whatever it says)
  QueueState state;    // printer-state, -reasons, -is-accepting-jobs, message
  int queuedJobs = 0;  // queued-job-count
};

// One event of a Get-Notifications answer, as far as it goes.
struct WatchEvent {
  int sequence = 0;         // notify-sequence-number
  std::string event;        // notify-subscribed-event
  std::string printerName;  // printer-name; cupsd names the queue
  bool aboutJob = false;    // it carries notify-job-id
  JobAttributes job;        // notify-job-id, job-state, -reasons, job-name
  // The printer as it was then; printerState 0 when the event says nothing.
  int printerState = 0;                       // printer-state
  std::vector<std::string> printerReasons;    // printer-state-reasons
  std::optional<bool> accepting;              // printer-is-accepting-jobs
  std::optional<std::string> printerMessage;  // printer-state-message
};

struct EventAnswer {
  std::vector<WatchEvent> events;  // in the server's order
  // The answer named no notify-get-interval: the server held the request
  // open until it had events or its wait ended (a long poll).
  bool held = false;
};

// How a request that can go wrong in a way the watch acts on ended.
enum class Answer { kDone, kNotFound, kTooMany, kFailed };

class WatchLink {
 public:
  // About the CUPS server `target` names, or, with `printerUri`, the IPP
  // printer at that URI (printer_address.h). `target` is copied: the
  // link's own bound may widen for a long poll.
  WatchLink(const SpoolerTarget& target, std::string printerUri);
  ~WatchLink();
  WatchLink(const WatchLink&) = delete;
  WatchLink& operator=(const WatchLink&) = delete;

  bool Open(SpoolerError* error);
  void Close();
  bool open() const { return session_ != nullptr; }
  bool direct() const { return !printerUri_.empty(); }

  // Any thread: the request in flight (or the next, if none is) fails at
  // once. Holds until Close.
  void Interrupt();
  bool interrupted() const;

  // Every queue and class of the server.
  bool ReadPrinters(std::vector<PrinterAnswer>* printers, SpoolerError* error);
  // One queue (`queue`: its name) or the URI's printer (`queue` empty):
  // kDone, kNotFound, or kFailed with *error.
  Answer ReadPrinter(const std::string& queue, PrinterAnswer* printer,
                     SpoolerError* error);
  // The jobs not yet done, each with its job-printer-uri: `queue`'s, every
  // queue's of the server (`queue` empty), or the URI printer's.
  bool ReadJobs(const std::string& queue, std::vector<JobAttributes>* jobs,
                SpoolerError* error);
  // One job by its id, on `queue`'s printer-uri or the URI's; *documents
  // (when given): its number-of-documents, -1 when the server gives none.
  Answer ReadJob(const std::string& queue, int jobId, JobAttributes* job,
                 SpoolerError* error, int* documents = nullptr);

  // A pull subscription (ippget) for the printers' events, and the jobs'
  // with `jobs`, on the server (every queue) or the URI's printer: kDone
  // with *id, kTooMany when the server has no room for another, kFailed.
  Answer Subscribe(bool jobs, int leaseSeconds, int* id, SpoolerError* error);
  // kNotFound: the server no longer has it (a lease that ran out).
  Answer Renew(int id, int leaseSeconds, SpoolerError* error);
  bool Cancel(int id, SpoolerError* error);
  // The events from `after` on (cupsd also repeats event `after` itself,
  // PAPPL does not: the caller drops what it has seen). With `wait`, a
  // server that honours notify-wait holds the request until it has some;
  // the link's bound then grows by the longest hold. kNotFound: the
  // subscription is gone.
  Answer Events(int id, int after, bool wait, EventAnswer* answer,
                SpoolerError* error);

 private:
  ipp_t* Request(ipp_op_t operation, const std::string& queue) const;
  std::string QueueUri(const std::string& queue) const;
  void Publish();

  SpoolerTarget target_;
  const uint32_t timeoutMs_;
  const std::string printerUri_;
  std::unique_ptr<Session> session_;

  mutable std::mutex mutex_;  // guards what Interrupt reads
  int socket_ = -1;  // the connection's socket, a descriptor of its own
  bool interrupted_ = false;
};

}  // namespace brindlecot
