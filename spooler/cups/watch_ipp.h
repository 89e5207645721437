// What a watch asks a CUPS server or an IPP printer, and the only place the
// watch reaches libcups: one Connection held for as long as it works, the
// requests of a subscription (create, renew, cancel, ask for its events)
// and the reads of printers and jobs, each answer read into plain values.
// A request in flight can be ended from another thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "spooler/cups/attributes.h"
#include "spooler/cups/connection.h"
#include "spooler/cups/job_status.h"
#include "spooler/cups/printer_address.h"
#include "spooler/spooler_error.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// One event of a Get-Notifications answer, as far as it goes.
struct WatchEvent {
  int sequence = 0;         // notify-sequence-number
  std::string event;        // notify-subscribed-event
  std::string printerName;  // printer-name; cupsd names the queue
  bool aboutJob = false;    // it carries notify-job-id
  JobAttributes job;        // notify-job-id, job-state, -reasons, job-name
  // The printer as it was then, as far as the event says.
  QueueState printer;
  bool printerState = false;  // it gave printer-state
  bool accepting = false;     // ... printer-is-accepting-jobs
  bool message = false;       // ... printer-state-message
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
  // printer at that URI (printer_address.h).
  WatchLink(const SpoolerTarget& target, const std::string& printerUri);
  WatchLink(const WatchLink&) = delete;
  WatchLink& operator=(const WatchLink&) = delete;

  // On the thread that makes the requests, before them; ends an Interrupt.
  bool Open(SpoolerError* error);
  // Closes the connection, and ends an Interrupt.
  void Close();
  bool open() const { return open_; }
  bool direct() const { return printer_.direct(); }

  // Any thread: the request in flight (a connect or TLS handshake too), or
  // the next if none is, fails at once. Holds until Close.
  void Interrupt() { connection_.Interrupt(); }
  bool interrupted() const { return connection_.interrupted(); }

  // Every queue and class of the server.
  bool ReadPrinters(std::vector<QueueAnswer>* printers, SpoolerError* error);
  // One queue (`queue`: its name) or the URI's printer (`queue` empty):
  // kDone, kNotFound, or kFailed with *error.
  Answer ReadPrinter(const std::string& queue, QueueAnswer* printer,
                     SpoolerError* error);
  // The jobs not yet done, each with its job-printer-uri: `queue`'s, every
  // queue's of the server (`queue` empty), or the URI printer's.
  bool ReadJobs(const std::string& queue, std::vector<JobAttributes>* jobs,
                SpoolerError* error);
  // The jobs done from job `firstJobId` on, as ReadJobs (with `idsOnly`,
  // their ids alone); a CUPS server's only.
  bool ReadEndedJobs(const std::string& queue, int firstJobId, bool idsOnly,
                     std::vector<JobAttributes>* jobs, SpoolerError* error);
  // One job by its id, on `queue`'s printer-uri or the URI's; *documents
  // (when given): its number-of-documents, -1 when the server gives none.
  Answer ReadJob(const std::string& queue, int jobId, JobAttributes* job,
                 SpoolerError* error, int* documents = nullptr);

  // A pull subscription for the printers' events, and the jobs' with
  // `jobs`, on the server (every queue) or the URI's printer: kDone with
  // *id, kTooMany when the server has no room for another, kFailed.
  Answer Subscribe(bool jobs, int leaseSeconds, int* id, SpoolerError* error);
  // kNotFound: the server no longer has it (a lease that ran out).
  Answer Renew(int id, int leaseSeconds, SpoolerError* error);
  bool Cancel(int id, SpoolerError* error);
  // The events from `after` on (cupsd also repeats event `after` itself,
  // PAPPL does not: the caller drops what it has seen). With `wait`, a
  // server that honours notify-wait holds the request until it has some,
  // and the request's bound grows by the longest hold. kNotFound: the
  // subscription is gone.
  Answer Events(int id, int after, bool wait, EventAnswer* answer,
                SpoolerError* error);

 private:
  // The printer a request is about: the URI's, a queue, or the server.
  PrinterAddress About(const std::string& queue) const;
  // Sends `request`: kDone, kNotFound or kTooMany where the answer's status
  // is one of `answers` and says so, else kFailed with *error.
  Answer Send(ipp_t* request, std::initializer_list<ipp_status_t> answers,
              OwnedIpp* response, SpoolerError* error, uint32_t boundMs = 0);

  const uint32_t timeoutMs_;
  const PrinterAddress printer_;  // a URI's printer, else none
  Connection connection_;
  bool open_ = false;
};

}  // namespace brindlecot
