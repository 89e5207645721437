#include "spooler/cups/watch_ipp.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <utility>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/session.h"

namespace brindlecot {
namespace {

// PAPPL holds a Get-Notifications with notify-wait for up to 30 s.
constexpr uint32_t kLongestHoldMs = 30000;

constexpr const char* kPrinterAttributes[] = {
    "printer-name",          "printer-state",
    "printer-state-reasons", "printer-is-accepting-jobs",
    "queued-job-count",      "printer-state-message",
};
// As GetJob asks for them (spooler/cups/jobs.cc).
constexpr const char* kJobAttributes[] = {
    "job-id",
    "job-state",
    "job-state-reasons",
    "job-name",
    "job-printer-uri",
    "job-printer-state-reasons",
    "job-printer-state-message",
    "job-state-message",
    "time-at-completed",
    "date-time-at-completed",
};
constexpr const char* kPrinterEvents[] = {
    "printer-state-changed",
    "printer-added",
    "printer-deleted",
};
constexpr const char* kJobEvents[] = {
    "job-created",
    "job-state-changed",
    "job-completed",
};

template <size_t N>
void AskFor(const Libcups& cups, ipp_t* request,
            const char* const (&names)[N]) {
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", static_cast<int>(N), nullptr,
                     names);
}

std::string StringOf(const Libcups& cups, ipp_attribute_t* attribute,
                     int element = 0) {
  const char* value = cups.ippGetString(attribute, element, nullptr);
  return value != nullptr ? value : "";
}

std::vector<std::string> StringsOf(const Libcups& cups,
                                   ipp_attribute_t* attribute) {
  std::vector<std::string> values;
  for (int i = 0; i < cups.ippGetCount(attribute); ++i) {
    values.push_back(StringOf(cups, attribute, i));
  }
  return values;
}

void ReadPrinterAttribute(const Libcups& cups, ipp_attribute_t* attribute,
                          PrinterAnswer* printer) {
  std::string name = cups.ippGetName(attribute);
  if (name == "printer-name") {
    printer->name = StringOf(cups, attribute);
  } else if (name == "printer-state") {
    printer->state.state = cups.ippGetInteger(attribute, 0);
  } else if (name == "printer-state-reasons") {
    printer->state.reasons = JoinedByCommas(StringsOf(cups, attribute));
  } else if (name == "printer-is-accepting-jobs") {
    printer->state.accepting = cups.ippGetBoolean(attribute, 0) != 0;
  } else if (name == "queued-job-count") {
    printer->queuedJobs = cups.ippGetInteger(attribute, 0);
  } else if (name == "printer-state-message") {
    printer->state.message = StringOf(cups, attribute);
  }
}

// True when the attribute was one of a job's.
bool ReadJobAttribute(const Libcups& cups, ipp_attribute_t* attribute,
                      JobAttributes* job) {
  std::string name = cups.ippGetName(attribute);
  if (name == "job-id" || name == "notify-job-id") {
    job->id = cups.ippGetInteger(attribute, 0);
  } else if (name == "job-state") {
    job->state = cups.ippGetInteger(attribute, 0);
  } else if (name == "job-state-reasons") {
    job->stateReasons = StringsOf(cups, attribute);
  } else if (name == "job-name") {
    const char* value = cups.ippGetString(attribute, 0, nullptr);
    if (value != nullptr) job->name = value;
  } else if (name == "job-printer-uri") {
    job->printerUri = StringOf(cups, attribute);
  } else if (name == "job-printer-state-reasons") {
    job->printerReasons = StringsOf(cups, attribute);
  } else if (name == "job-printer-state-message") {
    job->printerMessage = StringOf(cups, attribute);
  } else if (name == "job-state-message") {
    job->stateMessage = StringOf(cups, attribute);
  } else if (name == "time-at-completed") {
    if (job->completedAt == 0) {
      job->completedAt = cups.ippGetInteger(attribute, 0);
    }
  } else if (name == "date-time-at-completed") {
    if (cups.ippGetValueTag(attribute) == IPP_TAG_DATE) {
      job->completedAt =
          static_cast<int>(cups.ippDateToTime(cups.ippGetDate(attribute, 0)));
    }
  } else {
    return false;
  }
  return true;
}

// Calls `read` for each attribute of each group tagged `group`, with the
// group's place among them (0, 1, ...).
template <typename Read>
void ForEachGroup(const Libcups& cups, ipp_t* response, ipp_tag_t group,
                  Read read) {
  int index = -1;
  bool inGroup = false;
  for (ipp_attribute_t* attribute = cups.ippFirstAttribute(response);
       attribute != nullptr; attribute = cups.ippNextAttribute(response)) {
    if (cups.ippGetGroupTag(attribute) != group ||
        cups.ippGetName(attribute) == nullptr) {
      inGroup = false;
      continue;
    }
    if (!inGroup) ++index;
    inGroup = true;
    read(index, attribute);
  }
}

}  // namespace

WatchLink::WatchLink(const SpoolerTarget& target, std::string printerUri)
    : target_(target),
      timeoutMs_(target.timeoutMs),
      printerUri_(std::move(printerUri)) {}

WatchLink::~WatchLink() { Close(); }

bool WatchLink::Open(SpoolerError* error) {
  Close();
  auto session = direct() ? std::make_unique<Session>(target_, printerUri_)
                          : std::make_unique<Session>(target_);
  if (!session->Open(error)) return false;
  session_ = std::move(session);
  Publish();
  return true;
}

void WatchLink::Close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    interrupted_ = false;
  }
  session_.reset();
}

void WatchLink::Publish() {
  int fd = session_->cups().httpGetFd(session_->http());
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ >= 0) close(socket_);
  // A descriptor of the link's own for the same socket: libcups may close
  // (or reconnect) its own at any time, and another thread's file may then
  // take that number, never this one.
  socket_ = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (interrupted_ && socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

void WatchLink::Interrupt() {
  std::lock_guard<std::mutex> lock(mutex_);
  interrupted_ = true;
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

bool WatchLink::interrupted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_;
}

std::string WatchLink::QueueUri(const std::string& queue) const {
  char uri[HTTP_MAX_URI];
  session_->cups().httpAssembleURIf(
      HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
      target_.port, queue.empty() ? "/" : "/printers/%s", queue.c_str());
  return uri;
}

ipp_t* WatchLink::Request(ipp_op_t operation, const std::string& queue) const {
  const Libcups& cups = session_->cups();
  ipp_t* request = cups.ippNewRequest(operation);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                    nullptr,
                    direct() ? printerUri_.c_str() : QueueUri(queue).c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                    "requesting-user-name", nullptr, cups.cupsUser());
  return request;
}

bool WatchLink::ReadPrinters(std::vector<PrinterAnswer>* printers,
                             SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = session_->UserRequest(IPP_OP_CUPS_GET_PRINTERS);
  AskFor(cups, request, kPrinterAttributes);
  Publish();
  printers->clear();
  ipp_status_t status;
  OwnedIpp response =
      session_->Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  // No queues at all is an answer: the server says "not found" then.
  if (response == nullptr) return status == IPP_STATUS_ERROR_NOT_FOUND;
  ForEachGroup(cups, response.get(), IPP_TAG_PRINTER,
               [&](int index, ipp_attribute_t* attribute) {
                 if (index >= static_cast<int>(printers->size())) {
                   printers->emplace_back();
                 }
                 ReadPrinterAttribute(cups, attribute, &printers->back());
               });
  return true;
}

Answer WatchLink::ReadPrinter(const std::string& queue, PrinterAnswer* printer,
                              SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_GET_PRINTER_ATTRIBUTES, queue);
  AskFor(cups, request, kPrinterAttributes);
  Publish();
  ipp_status_t status;
  OwnedIpp response =
      session_->Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr) {
    return status == IPP_STATUS_ERROR_NOT_FOUND ? Answer::kNotFound
                                                : Answer::kFailed;
  }
  *printer = PrinterAnswer{};
  ForEachGroup(cups, response.get(), IPP_TAG_PRINTER,
               [&](int, ipp_attribute_t* attribute) {
                 ReadPrinterAttribute(cups, attribute, printer);
               });
  return Answer::kDone;
}

bool WatchLink::ReadJobs(const std::string& queue,
                         std::vector<JobAttributes>* jobs,
                         SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_GET_JOBS, queue);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs",
                    nullptr, "not-completed");
  AskFor(cups, request, kJobAttributes);
  Publish();
  OwnedIpp response = session_->Ask(request, error);
  if (response == nullptr) return false;
  jobs->clear();
  ForEachGroup(cups, response.get(), IPP_TAG_JOB,
               [&](int index, ipp_attribute_t* attribute) {
                 if (index >= static_cast<int>(jobs->size())) {
                   jobs->emplace_back();
                 }
                 ReadJobAttribute(cups, attribute, &jobs->back());
               });
  return true;
}

Answer WatchLink::ReadJob(const std::string& queue, int jobId,
                          JobAttributes* job, SpoolerError* error,
                          int* documents) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_GET_JOB_ATTRIBUTES, queue);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id",
                     jobId);
  std::vector<const char*> names(std::begin(kJobAttributes),
                                 std::end(kJobAttributes));
  if (documents != nullptr) names.push_back("number-of-documents");
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", static_cast<int>(names.size()),
                     nullptr, names.data());
  Publish();
  ipp_status_t status;
  OwnedIpp response =
      session_->Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr) {
    return status == IPP_STATUS_ERROR_NOT_FOUND ? Answer::kNotFound
                                                : Answer::kFailed;
  }
  *job = JobAttributes{};
  if (documents != nullptr) *documents = -1;
  ForEachGroup(
      cups, response.get(), IPP_TAG_JOB, [&](int, ipp_attribute_t* attribute) {
        if (documents != nullptr && std::strcmp(cups.ippGetName(attribute),
                                                "number-of-documents") == 0) {
          *documents = cups.ippGetInteger(attribute, 0);
        }
        ReadJobAttribute(cups, attribute, job);
      });
  return job->id == jobId ? Answer::kDone : Answer::kNotFound;
}

Answer WatchLink::Subscribe(bool jobs, int leaseSeconds, int* id,
                            SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, "");
  std::vector<const char*> events(std::begin(kPrinterEvents),
                                  std::end(kPrinterEvents));
  if (jobs)
    events.insert(events.end(), std::begin(kJobEvents), std::end(kJobEvents));
  cups.ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD,
                    "notify-pull-method", nullptr, "ippget");
  cups.ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD,
                     "notify-events", static_cast<int>(events.size()), nullptr,
                     events.data());
  cups.ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER,
                     "notify-lease-duration", leaseSeconds);
  Publish();
  ipp_status_t status;
  OwnedIpp response = session_->Ask(
      request, error, {IPP_STATUS_ERROR_TOO_MANY_SUBSCRIPTIONS}, &status);
  if (response == nullptr) {
    return status == IPP_STATUS_ERROR_TOO_MANY_SUBSCRIPTIONS ? Answer::kTooMany
                                                             : Answer::kFailed;
  }
  // A refusal of the one subscription asked for may come as its own
  // notify-status-code under an overall success.
  ipp_attribute_t* made = cups.ippFindAttribute(
      response.get(), "notify-subscription-id", IPP_TAG_INTEGER);
  ipp_attribute_t* refused =
      cups.ippFindAttribute(response.get(), "notify-status-code", IPP_TAG_ENUM);
  if (made == nullptr) {
    auto why = refused != nullptr
                   ? static_cast<ipp_status_t>(cups.ippGetInteger(refused, 0))
                   : IPP_STATUS_ERROR_INTERNAL;
    if (why == IPP_STATUS_ERROR_TOO_MANY_SUBSCRIPTIONS) return Answer::kTooMany;
    error->code = CodeForStatus(why);
    error->message = std::string("cupsDoRequest failed: ") +
                     cups.ippErrorString(why) + " (" + session_->Peer() +
                     " made no subscription)";
    return Answer::kFailed;
  }
  *id = cups.ippGetInteger(made, 0);
  return Answer::kDone;
}

Answer WatchLink::Renew(int id, int leaseSeconds, SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_RENEW_SUBSCRIPTION, "");
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                     "notify-subscription-id", id);
  // In the operation group: PAPPL refuses it in a subscription group.
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                     "notify-lease-duration", leaseSeconds);
  Publish();
  ipp_status_t status;
  OwnedIpp response =
      session_->Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response != nullptr) return Answer::kDone;
  return status == IPP_STATUS_ERROR_NOT_FOUND ? Answer::kNotFound
                                              : Answer::kFailed;
}

bool WatchLink::Cancel(int id, SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_CANCEL_SUBSCRIPTION, "");
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                     "notify-subscription-id", id);
  Publish();
  ipp_status_t status;
  OwnedIpp response =
      session_->Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  return response != nullptr || status == IPP_STATUS_ERROR_NOT_FOUND;
}

Answer WatchLink::Events(int id, int after, bool wait, EventAnswer* answer,
                         SpoolerError* error) {
  const Libcups& cups = session_->cups();
  ipp_t* request = Request(IPP_OP_GET_NOTIFICATIONS, "");
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                     "notify-subscription-ids", id);
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                     "notify-sequence-numbers", after);
  if (wait) {
    cups.ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
    // The session reads its target's bound as it waits: a server holding
    // the request is not a server that stopped answering.
    target_.timeoutMs = timeoutMs_ + kLongestHoldMs;
  }
  Publish();
  ipp_status_t status;
  OwnedIpp response =
      session_->Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  target_.timeoutMs = timeoutMs_;
  if (response == nullptr) {
    return status == IPP_STATUS_ERROR_NOT_FOUND ? Answer::kNotFound
                                                : Answer::kFailed;
  }
  *answer = EventAnswer{};
  answer->held = cups.ippFindAttribute(response.get(), "notify-get-interval",
                                       IPP_TAG_INTEGER) == nullptr;
  ForEachGroup(cups, response.get(), IPP_TAG_EVENT_NOTIFICATION,
               [&](int index, ipp_attribute_t* attribute) {
                 if (index >= static_cast<int>(answer->events.size())) {
                   answer->events.emplace_back();
                 }
                 WatchEvent& event = answer->events.back();
                 std::string name = cups.ippGetName(attribute);
                 if (name == "notify-sequence-number") {
                   event.sequence = cups.ippGetInteger(attribute, 0);
                 } else if (name == "notify-subscribed-event") {
                   event.event = StringOf(cups, attribute);
                 } else if (name == "printer-name") {
                   event.printerName = StringOf(cups, attribute);
                 } else if (name == "printer-state") {
                   event.printerState = cups.ippGetInteger(attribute, 0);
                 } else if (name == "printer-state-reasons") {
                   event.printerReasons = StringsOf(cups, attribute);
                 } else if (name == "printer-is-accepting-jobs") {
                   event.accepting = cups.ippGetBoolean(attribute, 0) != 0;
                 } else if (name == "printer-state-message") {
                   event.printerMessage = StringOf(cups, attribute);
                 } else if (name == "notify-job-id") {
                   event.aboutJob = true;
                   event.job.id = cups.ippGetInteger(attribute, 0);
                 } else if (name != "job-printer-uri" && name != "job-id") {
                   ReadJobAttribute(cups, attribute, &event.job);
                 }
               });
  return Answer::kDone;
}

}  // namespace brindlecot
