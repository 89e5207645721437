/*
 * Puts a CUPS server or an IPP printer's queues, jobs and event subscriptions into plain
 * structures by sending IPP requests and reading the attribute groups that come back. The methods
 * that ask something build a request for the address that About picks, pass it through Send on the
 * link's one connection, and act on the Answer that Send makes of the outcome. Open starts that
 * connection. Subscribe gives the id that Events, Renew and Cancel then take, and the subscription
 * carries a lease. A missing printer, job or subscription mostly comes back as kNotFound, apart
 * from kFailed, so a caller can tell "gone" from "could not ask".
 */
#include "spooler/cups/watch_ipp.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "spooler/cups/errors.h"
#include "spooler/cups/requests.h"

namespace brindlecot {
namespace {

// PAPPL holds a Get-Notifications with notify-wait for up to 30 s.
constexpr uint32_t kLongestHoldMs = 30000;
// cupsd answers a Get-Jobs of jobs done with their attributes with no more
// than this many.
constexpr size_t kEndedListedAtMost = 500;

// Both the list of printers and the read of a single one ask for this set, so their answers can be
// compared field by field.
constexpr std::initializer_list<const char*> kPrinterAttributes = {
    "printer-name",          "printer-state",
    "printer-state-reasons", "printer-is-accepting-jobs",
    "queued-job-count",      "printer-state-message",
};

bool Is(const char* name, const char* wanted) {
  return std::strcmp(name, wanted) == 0;
}

PrinterAddress AddressOfUri(const std::string& uri) {
  return uri.empty() ? PrinterAddress{} : AddressOf(uri);
}

// Called for one attribute at a time, so an event is built up over many calls. The order of the
// tests matters: a name taken by an earlier branch never reaches ReadQueueState or
// ReadJobAttribute.
void ReadEventAttribute(const Libcups& cups, const char* name,
                        ipp_attribute_t* attribute, WatchEvent* event) {
  if (Is(name, "notify-sequence-number")) {
    event->sequence = cups.ippGetInteger(attribute, 0);
  } else if (Is(name, "notify-subscribed-event")) {
    event->event = StringOf(cups, attribute);
  } else if (Is(name, "printer-name")) {
    event->printerName = StringOf(cups, attribute);
  } else if (Is(name, "notify-job-id")) {
    event->aboutJob = true;
    event->job.id = cups.ippGetInteger(attribute, 0);
  } else if (ReadQueueState(cups, name, attribute, &event->printer)) {
    // The flags record which values the event really carried, as an absent one would look like a
    // default. They are or-ed because each call sees one attribute: printer-state followed by
    // printer-state-message must leave printerState true.
    event->printerState = event->printerState || Is(name, "printer-state");
    event->accepting =
        event->accepting || Is(name, "printer-is-accepting-jobs");
    event->message = event->message || Is(name, "printer-state-message");
  } else if (!Is(name, "job-id") && !Is(name, "job-printer-uri")) {
    // The job is the event's notify-job-id; its printer the event's own.
    ReadJobAttribute(cups, name, attribute, &event->job);
  }
}

}  // namespace

// Members are initialized in the order of their declaration, so printer_ has to be declared before
// connection_, which is built from it.
WatchLink::WatchLink(const SpoolerTarget& target, const std::string& printerUri)
    : timeoutMs_(target.timeoutMs),
      printer_(AddressOfUri(printerUri)),
      connection_(target, printer_) {}

// Closing first lets a link be opened again while open. It also leaves open_ false when the start
// fails.
bool WatchLink::Open(SpoolerError* error) {
  Close();
  Status started = connection_.Start();
  if (!started.ok()) {
    *error = started.error();
    return false;
  }
  open_ = true;
  return true;
}

// Has to work on a link that was never opened, since Open begins with it.
void WatchLink::Close() {
  connection_.Resume();
  open_ = false;
}

// A direct link ignores `queue` and speaks of its own printer. Otherwise the address carries the
// queue alone, and an empty one, as the subscription calls pass, names no queue.
PrinterAddress WatchLink::About(const std::string& queue) const {
  if (direct()) return printer_;
  PrinterAddress address;
  address.queue = queue;
  return address;
}

// `answers` holds the error statuses that the caller takes as a reply. A status added to a
// caller's list needs a case in the switch too, or it is reported as kDone. *error is written only
// for kFailed.
Answer WatchLink::Send(ipp_t* request,
                       std::initializer_list<ipp_status_t> answers,
                       OwnedIpp* response, SpoolerError* error,
                       uint32_t boundMs) {
  Result<OwnedIpp> answer = Ask(connection_, request, answers, boundMs);
  if (!answer.ok()) {
    *error = answer.error();
    return Answer::kFailed;
  }
  *response = std::move(answer.value());
  switch (connection_.cups().ippGetStatusCode(response->get())) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return Answer::kNotFound;
    case IPP_STATUS_ERROR_TOO_MANY_SUBSCRIPTIONS:
      return Answer::kTooMany;
    default:
      return Answer::kDone;
  }
}

bool WatchLink::ReadPrinters(std::vector<QueueAnswer>* printers,
                             SpoolerError* error) {
  const Libcups& cups = connection_.cups();
  ipp_t* request = NewRequest(connection_, IPP_OP_CUPS_GET_PRINTERS);
  RequestAttributes(cups, request, kPrinterAttributes);
  OwnedIpp response(nullptr, IppFree{&cups});
  // Cleared before the request goes out, so that "not found" returns true with an empty list and
  // not with the caller's old entries.
  printers->clear();
  // No queues at all is an answer too: the server says "not found" then.
  switch (Send(request, {IPP_STATUS_ERROR_NOT_FOUND}, &response, error)) {
    case Answer::kFailed:
      return false;
    case Answer::kDone:
      *printers = QueuesOf(cups, response.get());
      return true;
    default:
      return true;
  }
}

// *printer is written only for kDone; a reply without any printer in it gives a default
// QueueAnswer.
Answer WatchLink::ReadPrinter(const std::string& queue, QueueAnswer* printer,
                              SpoolerError* error) {
  const Libcups& cups = connection_.cups();
  ipp_t* request = NewPrinterRequest(connection_, About(queue),
                                     IPP_OP_GET_PRINTER_ATTRIBUTES);
  RequestAttributes(cups, request, kPrinterAttributes);
  OwnedIpp response(nullptr, IppFree{&cups});
  Answer got = Send(request, {IPP_STATUS_ERROR_NOT_FOUND}, &response, error);
  if (got != Answer::kDone) return got;
  std::vector<QueueAnswer> found = QueuesOf(cups, response.get());
  *printer = found.empty() ? QueueAnswer{} : std::move(found.front());
  return Answer::kDone;
}

// *jobs is replaced only on success; after a failure it still holds what the caller had.
bool WatchLink::ReadJobs(const std::string& queue,
                         std::vector<JobAttributes>* jobs,
                         SpoolerError* error) {
  const Libcups& cups = connection_.cups();
  OwnedIpp response(nullptr, IppFree{&cups});
  if (Send(NewJobsRequest(connection_, About(queue)), {}, &response, error) !=
      Answer::kDone) {
    return false;
  }
  *jobs = JobsOf(cups, response.get());
  return true;
}

// With 1200 ended jobs and a cap of 500, the first list brings 500, the list of ids 1200, and the
// 700 missing ones are asked for in pages of 500 and 200. Those are appended, so the result is not
// in order of id. On a late failure *jobs already holds a part.
bool WatchLink::ReadEndedJobs(const std::string& queue, int firstJobId,
                              bool idsOnly, std::vector<JobAttributes>* jobs,
                              SpoolerError* error) {
  const Libcups& cups = connection_.cups();
  auto list = [&](bool ids, std::vector<JobAttributes>* found) {
    OwnedIpp response(nullptr, IppFree{&cups});
    if (Send(NewEndedJobsRequest(connection_, About(queue), firstJobId, ids),
             {}, &response, error) != Answer::kDone) {
      return false;
    }
    *found = JobsOf(cups, response.get());
    return true;
  };
  if (!list(idsOnly, jobs)) return false;
  // Fewer than 500 means that nothing was cut off. Exactly 500 may be the whole list or a cut one,
  // so the ids are asked for then as well.
  if (idsOnly || jobs->size() < kEndedListedAtMost) return true;
  // cupsd lists at most 500 jobs done with their attributes, those that
  // ended last; their ids it lists all. The others are asked by id.
  std::vector<JobAttributes> all;
  if (!list(true, &all)) return false;
  std::set<int> have;
  for (const JobAttributes& job : *jobs) have.insert(job.id);
  std::vector<int> rest;
  for (const JobAttributes& job : all) {
    // This also picks up a job that ended between the two lists.
    if (have.count(job.id) == 0) rest.push_back(job.id);
  }
  for (size_t at = 0; at < rest.size(); at += kEndedListedAtMost) {
    std::vector<int> page(
        rest.begin() + at,
        rest.begin() + std::min(rest.size(), at + kEndedListedAtMost));
    OwnedIpp response(nullptr, IppFree{&cups});
    Answer got = Send(NewJobsByIdRequest(connection_, About(queue), page),
                      {IPP_STATUS_ERROR_NOT_FOUND}, &response, error);
    if (got == Answer::kDone) {
      for (JobAttributes& job : JobsOf(cups, response.get())) {
        jobs->push_back(std::move(job));
      }
      continue;
    }
    // Only "not found" is worth asking again job by job; any other outcome ends the whole read.
    if (got != Answer::kNotFound) return false;
    // One of them left the history meanwhile: the others one by one.
    for (int id : page) {
      JobAttributes job;
      switch (ReadJob(queue, id, &job, error)) {
        case Answer::kDone:
          jobs->push_back(std::move(job));
          break;
        // A job that has gone is left out without failing the read, so the result may lack ids
        // that were listed a moment before.
        case Answer::kNotFound:
          break;
        default:
          return false;
      }
    }
  }
  return true;
}

// `documents` may be null; when it is not, the request names number-of-documents too. Both outputs
// are written only for kDone.
Answer WatchLink::ReadJob(const std::string& queue, int jobId,
                          JobAttributes* job, SpoolerError* error,
                          int* documents) {
  const Libcups& cups = connection_.cups();
  ipp_t* request = documents != nullptr
                       ? NewJobRequest(connection_, About(queue), jobId,
                                       {"number-of-documents"})
                       : NewJobRequest(connection_, About(queue), jobId);
  OwnedIpp response(nullptr, IppFree{&cups});
  Answer got = Send(request, {IPP_STATUS_ERROR_NOT_FOUND}, &response, error);
  if (got != Answer::kDone) return got;
  struct Found {
    JobAttributes job;
    // Stays -1 when the reply has no count, which keeps that apart from a count of 0.
    int documents = -1;
  };
  std::vector<Found> found =
      GroupsOf<Found>(cups, response.get(), IPP_TAG_JOB,
                      [](const Libcups& ipp, const char* name,
                         ipp_attribute_t* attribute, Found* into) {
                        if (Is(name, "number-of-documents")) {
                          into->documents = ipp.ippGetInteger(attribute, 0);
                        } else {
                          ReadJobAttribute(ipp, name, attribute, &into->job);
                        }
                      });
  // A reply about some other job, or one without a job id, counts as not found, so its data is
  // never taken for that of `jobId`.
  if (found.empty() || found.front().job.id != jobId) return Answer::kNotFound;
  *job = std::move(found.front().job);
  if (documents != nullptr) *documents = found.front().documents;
  return Answer::kDone;
}

// A refusal can arrive as the status of the whole reply, which Send turns into an Answer, or
// inside a successful one. Both ways of saying "too many" end as kTooMany, so callers handle one
// case. *id is set only for kDone.
Answer WatchLink::Subscribe(bool jobs, int leaseSeconds, int* id,
                            SpoolerError* error) {
  const Libcups& cups = connection_.cups();
  OwnedIpp response(nullptr, IppFree{&cups});
  Answer got =
      Send(NewSubscribeRequest(connection_, About(""), jobs, leaseSeconds),
           {IPP_STATUS_ERROR_TOO_MANY_SUBSCRIPTIONS}, &response, error);
  if (got != Answer::kDone) return got;
  // A refusal of the one subscription asked for may come as its own
  // notify-status-code under an overall success.
  ipp_attribute_t* made = cups.ippFindAttribute(
      response.get(), "notify-subscription-id", IPP_TAG_INTEGER);
  if (made != nullptr) {
    *id = cups.ippGetInteger(made, 0);
    return Answer::kDone;
  }
  ipp_attribute_t* refused =
      cups.ippFindAttribute(response.get(), "notify-status-code", IPP_TAG_ENUM);
  // With neither an id nor a status in the reply, an internal error stands in, so the caller still
  // gets kFailed with *error filled.
  auto why = refused != nullptr
                 ? static_cast<ipp_status_t>(cups.ippGetInteger(refused, 0))
                 : IPP_STATUS_ERROR_INTERNAL;
  if (why == IPP_STATUS_ERROR_TOO_MANY_SUBSCRIPTIONS) return Answer::kTooMany;
  *error = OperationFailed(cups, IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS,
                           CodeForStatus(why),
                           connection_.peer() + " made no subscription (" +
                               cups.ippErrorString(why) + ")");
  return Answer::kFailed;
}

// kNotFound means that the server no longer has the subscription; *error is not set then.
Answer WatchLink::Renew(int id, int leaseSeconds, SpoolerError* error) {
  OwnedIpp response(nullptr, IppFree{&connection_.cups()});
  return Send(NewRenewRequest(connection_, About(""), id, leaseSeconds),
              {IPP_STATUS_ERROR_NOT_FOUND}, &response, error);
}

// A subscription that is already gone counts as cancelled, so only kFailed gives false.
bool WatchLink::Cancel(int id, SpoolerError* error) {
  OwnedIpp response(nullptr, IppFree{&connection_.cups()});
  return Send(NewUnsubscribeRequest(connection_, About(""), id),
              {IPP_STATUS_ERROR_NOT_FOUND}, &response,
              error) != Answer::kFailed;
}

// While waiting, the bound is the usual timeout plus the longest hold: 5000 ms becomes 35000 ms.
// Without the extra time a quiet long poll would look like a dead server.
Answer WatchLink::Events(int id, int after, bool wait, EventAnswer* answer,
                         SpoolerError* error) {
  const Libcups& cups = connection_.cups();
  OwnedIpp response(nullptr, IppFree{&cups});
  // A server holding the request is not a server that stopped answering.
  Answer got = Send(NewEventsRequest(connection_, About(""), id, after, wait),
                    {IPP_STATUS_ERROR_NOT_FOUND}, &response, error,
                    wait ? timeoutMs_ + kLongestHoldMs : 0);
  if (got != Answer::kDone) return got;
  *answer = EventAnswer{};
  // A server that does not hold the request tells the client when to ask again with
  // notify-get-interval, so its absence is read as held.
  answer->held = cups.ippFindAttribute(response.get(), "notify-get-interval",
                                       IPP_TAG_INTEGER) == nullptr;
  // The list may be empty with kDone, when the reply carries no events.
  answer->events = GroupsOf<WatchEvent>(
      cups, response.get(), IPP_TAG_EVENT_NOTIFICATION, ReadEventAttribute);
  return Answer::kDone;
}

}  // namespace brindlecot
