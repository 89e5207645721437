// Every IPP request of the backend, built here: as whom (the target's user,
// so that cupsd shows the user's own jobs' private values to them), about
// which printer (its queue's URI on the server, or its own URI), for which
// attributes; and the one way an answer's IPP status becomes a failure.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "spooler/cups/connection.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_address.h"
#include "spooler/result.h"

namespace brindlecot {

// A request of the server as a whole.
ipp_t* NewRequest(const Connection& connection, ipp_op_t operation);
// A request about `printer`. An address with neither a queue nor a URI of
// its own stands for the server itself (printer-uri ipp://localhost:PORT/):
// its jobs and subscriptions are every queue's.
ipp_t* NewPrinterRequest(const Connection& connection,
                         const PrinterAddress& printer, ipp_op_t operation);
// The attributes an answer is to carry, and no others.
void RequestAttributes(const Libcups& cups, ipp_t* request,
                       std::initializer_list<const char*> names);

// Get-Job-Attributes of job `jobId` of `printer`, for kJobAttributes and
// `more`.
ipp_t* NewJobRequest(const Connection& connection,
                     const PrinterAddress& printer, int jobId,
                     std::initializer_list<const char*> more = {});
// Get-Jobs of `printer`'s jobs not yet done, for kJobAttributes.
ipp_t* NewJobsRequest(const Connection& connection,
                      const PrinterAddress& printer);
// Get-Jobs of `printer`'s jobs done, from job `firstJobId` on (cupsd's
// first-job-id), for kJobAttributes, or with `idsOnly` their ids alone.
ipp_t* NewEndedJobsRequest(const Connection& connection,
                           const PrinterAddress& printer, int firstJobId,
                           bool idsOnly);
// Get-Jobs of the jobs `ids` (job-ids), for kJobAttributes.
ipp_t* NewJobsByIdRequest(const Connection& connection,
                          const PrinterAddress& printer,
                          const std::vector<int>& ids);

// A pull subscription (notify-pull-method ippget: no recipient) to
// `printer`'s events: its state, its coming and going, and with `jobs` its
// jobs', for `leaseSeconds`.
ipp_t* NewSubscribeRequest(const Connection& connection,
                           const PrinterAddress& printer, bool jobs,
                           int leaseSeconds);
ipp_t* NewRenewRequest(const Connection& connection,
                       const PrinterAddress& printer, int subscription,
                       int leaseSeconds);
ipp_t* NewUnsubscribeRequest(const Connection& connection,
                             const PrinterAddress& printer, int subscription);
// Get-Notifications of `subscription` from event `after` on; with `wait`,
// a server that honours notify-wait holds it until it has some.
ipp_t* NewEventsRequest(const Connection& connection,
                        const PrinterAddress& printer, int subscription,
                        int after, bool wait);

// Where `printer` takes its jobs: the URI's path, or the queue's
// "/printers/NAME".
std::string JobResource(const Connection& connection,
                        const PrinterAddress& printer);

// Sends `request` (which it frees) and returns the answer. An answer whose
// IPP status failed is an error framed by the operation, unless its status
// is one of `answers`: then it is returned, and its status tells.
// `boundMs`: the request's own bound (Connection::Exchange), 0 for the
// target's.
Result<OwnedIpp> Ask(Connection& connection, ipp_t* request,
                     std::initializer_list<ipp_status_t> answers = {},
                     uint32_t boundMs = 0);

// Get-Printer-Attributes for `names` of `printer`: a printer the server (or
// the URI's host) does not have is kPrinterNotFound, in the server's words.
Result<OwnedIpp> AskPrinter(Connection& connection,
                            const PrinterAddress& printer,
                            std::initializer_list<const char*> names);

}  // namespace brindlecot
