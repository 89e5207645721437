/*
 * Builds IPP requests and sends those that carry no document. NewRequest starts a request to the
 * server as a whole, NewPrinterRequest one that names a printer, and the more specific builders
 * add their attributes to the latter and return it unsent. Ask posts a request on the connection
 * and sorts the answer into a result or an error; AskPrinter builds and asks in one step.
 */
#include "spooler/cups/requests.h"

#include <iterator>
#include <vector>

#include "spooler/cups/attributes.h"

#include "spooler/cups/errors.h"

namespace brindlecot {
namespace {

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

// "ipp://localhost:PORT/printers/QUEUE", the server's "ipp://localhost:PORT/",
// or the printer's own URI.
std::string PrinterUri(const Connection& connection,
                       const PrinterAddress& printer) {
  if (printer.direct()) return printer.uri;
  char uri[HTTP_MAX_URI];
  connection.cups().httpAssembleURIf(
      HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
      connection.target().port, printer.queue.empty() ? "/" : "/printers/%s",
      printer.queue.c_str());
  return uri;
}

// For the operation group only; attributes of a subscription group need that group's tag.
void AddInteger(const Libcups& cups, ipp_t* request, const char* name,
                int value) {
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, name, value);
}

}  // namespace

// Carries no printer-uri, so it suits operations on the whole server, such as CUPS-Get-Printers.
ipp_t* NewRequest(const Connection& connection, ipp_op_t operation) {
  const Libcups& cups = connection.cups();
  ipp_t* request = cups.ippNewRequest(operation);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                    "requesting-user-name", nullptr, cups.cupsUser());
  return request;
}

ipp_t* NewPrinterRequest(const Connection& connection,
                         const PrinterAddress& printer, ipp_op_t operation) {
  const Libcups& cups = connection.cups();
  ipp_t* request = cups.ippNewRequest(operation);
  // The target goes in ahead of the other attributes added here, right behind the charset and
  // language that ippNewRequest writes. The temporary string lives until the call returns, and
  // ippAddString keeps a copy of its own.
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                    nullptr, PrinterUri(connection, printer).c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                    "requesting-user-name", nullptr, cups.cupsUser());
  return request;
}

void RequestAttributes(const Libcups& cups, ipp_t* request,
                       std::initializer_list<const char*> names) {
  // The names become the values of one attribute. IPP does not allow an attribute twice in a
  // group, so call this once per request.
  std::vector<const char*> list(names);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", static_cast<int>(list.size()),
                     nullptr, list.data());
}

ipp_t* NewJobRequest(const Connection& connection,
                     const PrinterAddress& printer, int jobId,
                     std::initializer_list<const char*> more) {
  const Libcups& cups = connection.cups();
  ipp_t* request =
      NewPrinterRequest(connection, printer, IPP_OP_GET_JOB_ATTRIBUTES);
  AddInteger(cups, request, "job-id", jobId);
  // The usual names and the extra ones are joined first, so that they go out as a single
  // requested-attributes; adding the extra ones separately would repeat it.
  std::vector<const char*> names(kJobAttributes);
  names.insert(names.end(), more.begin(), more.end());
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", static_cast<int>(names.size()),
                     nullptr, names.data());
  return request;
}

ipp_t* NewJobsRequest(const Connection& connection,
                      const PrinterAddress& printer) {
  const Libcups& cups = connection.cups();
  ipp_t* request = NewPrinterRequest(connection, printer, IPP_OP_GET_JOBS);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs",
                    nullptr, "not-completed");
  RequestAttributes(cups, request, kJobAttributes);
  return request;
}

// IPP's "completed" takes in cancelled and aborted jobs too, so this asks for jobs that ended in
// whatever way.
ipp_t* NewEndedJobsRequest(const Connection& connection,
                           const PrinterAddress& printer, int firstJobId,
                           bool idsOnly) {
  const Libcups& cups = connection.cups();
  ipp_t* request = NewPrinterRequest(connection, printer, IPP_OP_GET_JOBS);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs",
                    nullptr, "completed");
  // Jobs with a lower id are left out: with 120, job 119 is not reported.
  cups.ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER,
                     "first-job-id", firstJobId);
  // Ids alone keep the answer small where the printer remembers many jobs.
  if (idsOnly) {
    RequestAttributes(cups, request, {"job-id"});
  } else {
    RequestAttributes(cups, request, kJobAttributes);
  }
  return request;
}

ipp_t* NewJobsByIdRequest(const Connection& connection,
                          const PrinterAddress& printer,
                          const std::vector<int>& ids) {
  const Libcups& cups = connection.cups();
  ipp_t* request = NewPrinterRequest(connection, printer, IPP_OP_GET_JOBS);
  // ids must hold at least one id: libcups adds no attribute for zero values, and the request
  // would then not be limited to given jobs.
  cups.ippAddIntegers(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-ids",
                      static_cast<int>(ids.size()), ids.data());
  RequestAttributes(cups, request, kJobAttributes);
  return request;
}

ipp_t* NewSubscribeRequest(const Connection& connection,
                           const PrinterAddress& printer, bool jobs,
                           int leaseSeconds) {
  const Libcups& cups = connection.cups();
  ipp_t* request = NewPrinterRequest(connection, printer,
                                     IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS);
  std::vector<const char*> events(std::begin(kPrinterEvents),
                                  std::end(kPrinterEvents));
  // Three events without jobs, six with them.
  if (jobs) {
    events.insert(events.end(), std::begin(kJobEvents), std::end(kJobEvents));
  }
  // cupsd refuses a recipient URI of ippget://: the pull method alone.
  cups.ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD,
                    "notify-pull-method", nullptr, "ippget");
  cups.ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD,
                     "notify-events", static_cast<int>(events.size()), nullptr,
                     events.data());
  // The subscription lapses after this many seconds unless it is renewed in time, as by
  // NewRenewRequest.
  cups.ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER,
                     "notify-lease-duration", leaseSeconds);
  return request;
}

ipp_t* NewRenewRequest(const Connection& connection,
                       const PrinterAddress& printer, int subscription,
                       int leaseSeconds) {
  const Libcups& cups = connection.cups();
  ipp_t* request =
      NewPrinterRequest(connection, printer, IPP_OP_RENEW_SUBSCRIPTION);
  AddInteger(cups, request, "notify-subscription-id", subscription);
  // In the operation group: PAPPL refuses it in a subscription group.
  AddInteger(cups, request, "notify-lease-duration", leaseSeconds);
  return request;
}

ipp_t* NewUnsubscribeRequest(const Connection& connection,
                             const PrinterAddress& printer, int subscription) {
  ipp_t* request =
      NewPrinterRequest(connection, printer, IPP_OP_CANCEL_SUBSCRIPTION);
  AddInteger(connection.cups(), request, "notify-subscription-id",
             subscription);
  return request;
}

ipp_t* NewEventsRequest(const Connection& connection,
                        const PrinterAddress& printer, int subscription,
                        int after, bool wait) {
  const Libcups& cups = connection.cups();
  ipp_t* request =
      NewPrinterRequest(connection, printer, IPP_OP_GET_NOTIFICATIONS);
  AddInteger(cups, request, "notify-subscription-ids", subscription);
  // notify-sequence-numbers is the lowest number wanted, not the last one seen: with 8, event 8
  // itself is included.
  AddInteger(cups, request, "notify-sequence-numbers", after);
  // Left out, notify-wait counts as false, and the printer answers at once with the events it has.
  if (wait) cups.ippAddBoolean(request, IPP_TAG_OPERATION, "notify-wait", 1);
  return request;
}

std::string JobResource(const Connection& connection,
                        const PrinterAddress& printer) {
  if (printer.direct()) return printer.resource;
  std::string uri = PrinterUri(connection, printer);
  return uri.substr(uri.find('/', std::string("ipp://").size()));
}

Result<OwnedIpp> Ask(Connection& connection, ipp_t* request,
                     std::initializer_list<ipp_status_t> answers,
                     uint32_t boundMs) {
  const Libcups& cups = connection.cups();
  // Read before the exchange, for the error below; the request is not touched again once Exchange
  // has been given it.
  ipp_op_t operation = cups.ippGetOperation(request);
  Result<OwnedIpp> answer =
      connection.Exchange(request, connection.resource(), {}, boundMs);
  if (!answer.ok()) return answer;
  ipp_status_t status = cups.ippGetStatusCode(answer.value().get());
  if (!Failed(status)) return answer;
  // A failed status that the caller listed still comes back as ok, so that caller must look at the
  // status itself. With IPP_STATUS_ERROR_NOT_FOUND listed, for instance, a missing queue is an
  // answer, not an error.
  for (ipp_status_t expected : answers) {
    if (status == expected) return answer;
  }
  return AnswerFailed(cups, operation, answer.value().get());
}

Result<OwnedIpp> AskPrinter(Connection& connection,
                            const PrinterAddress& printer,
                            std::initializer_list<const char*> names) {
  ipp_t* request =
      NewPrinterRequest(connection, printer, IPP_OP_GET_PRINTER_ATTRIBUTES);
  RequestAttributes(connection.cups(), request, names);
  return Ask(connection, request);
}

}  // namespace brindlecot
