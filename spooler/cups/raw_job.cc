// The one raw job behind RawDataToPrinter and SubmitRawJob: one Print-Job
// carrying the whole document to a queue of the server or an IPP printer of
// its own URI. The printer makes the job only once it has all of it, so a
// job cut off on the way, or a server that restarts meanwhile, leaves no
// half job behind.
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "spooler/cups/attributes.h"
#include "spooler/cups/connection.h"
#include "spooler/cups/errors.h"
#include "spooler/cups/requests.h"
#include "spooler/jobs.h"
#include "spooler/print_job.h"

namespace brindlecot {
namespace {

// What a job without a format is sent as: CUPS's raw type to a queue; to an
// IPP printer, which knows no raw type of CUPS's, IPP's "find out yourself".
constexpr char kQueueRaw[] = CUPS_FORMAT_RAW;
constexpr char kPrinterRaw[] = "application/octet-stream";

// Media types ignore case.
bool Takes(const std::vector<std::string>& formats, const std::string& format) {
  for (const std::string& taken : formats) {
    if (strcasecmp(taken.c_str(), format.c_str()) == 0) return true;
  }
  return false;
}

// `error` as kFormatUnsupported, naming the formats the printer takes.
SpoolerError FormatRefused(SpoolerError error,
                           const std::vector<std::string>& formats) {
  error.code = ErrorCode::kFormatUnsupported;
  std::string list;
  for (const std::string& format : formats) {
    list += (list.empty() ? "" : ", ") + format;
  }
  if (!list.empty()) error.message += " (the printer takes " + list + ")";
  return error;
}

// document-format-supported of `printer`, in its order.
Result<std::vector<std::string>> FormatsOf(Connection& connection,
                                           const PrinterAddress& printer) {
  Result<OwnedIpp> answer =
      AskPrinter(connection, printer, {"document-format-supported"});
  if (!answer.ok()) return answer.error();
  const Libcups& cups = connection.cups();
  return DocumentFormats(
      cups,
      cups.ippFindAttribute(answer.value().get(), "document-format-supported",
                            IPP_TAG_MIMETYPE));
}

Result<uint32_t> PrintJob(Connection& connection, const PrinterAddress& printer,
                          const uint8_t* data, uint64_t length,
                          const std::string& title, const std::string& format) {
  const Libcups& cups = connection.cups();
  ipp_t* request = NewPrinterRequest(connection, printer, IPP_OP_PRINT_JOB);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name",
                    nullptr, title.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name",
                    nullptr, title.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
                    "document-format", nullptr, format.c_str());
  Result<OwnedIpp> answer = connection.Exchange(
      request, JobResource(connection, printer), Document{data, length});
  if (!answer.ok()) return answer.error();
  ipp_t* response = answer.value().get();
  ipp_status_t status = cups.ippGetStatusCode(response);
  if (status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED) {
    // The printer's own refusal, and what it takes (one request more, on
    // this path only).
    SpoolerError refused = AnswerFailed(cups, IPP_OP_PRINT_JOB, response);
    Result<std::vector<std::string>> formats = FormatsOf(connection, printer);
    return FormatRefused(std::move(refused), formats.ok()
                                                 ? formats.value()
                                                 : std::vector<std::string>());
  }
  if (Failed(status)) return AnswerFailed(cups, IPP_OP_PRINT_JOB, response);
  ipp_attribute_t* id =
      cups.ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
  int value = id != nullptr ? cups.ippGetInteger(id, 0) : 0;
  if (value <= 0) {
    return OperationFailed(cups, IPP_OP_PRINT_JOB, ErrorCode::kTimeout,
                           connection.peer() +
                               " answered without naming the job: the job "
                               "may have been accepted");
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

Result<uint32_t> SubmitRawJob(const SpoolerTarget& target,
                              const PrinterName& printerName,
                              const uint8_t* data, uint64_t length,
                              const JobOptions& options) {
  Status bytes = CheckJobBytes(data, length);
  if (!bytes.ok()) return bytes.error();
  PrinterAddress printer = AddressOf(printerName);
  Connection connection(target, printer);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  // A queue's formats come with one request: one it does not take is
  // refused before any job exists. An IPP printer says so itself.
  if (options.documentFormat && !printer.direct()) {
    Result<std::vector<std::string>> formats = FormatsOf(connection, printer);
    if (!formats.ok()) return formats.error();
    const std::string& format = *options.documentFormat;
    if (!formats.value().empty() && !Takes(formats.value(), format)) {
      return FormatRefused(OperationFailed(connection.cups(), IPP_OP_PRINT_JOB,
                                           ErrorCode::kFormatUnsupported,
                                           "the printer " + printerName +
                                               " does not take " + format),
                           formats.value());
    }
  }
  return PrintJob(connection, printer, data, length, options.documentName,
                  options.documentFormat.value_or(
                      printer.direct() ? kPrinterRaw : kQueueRaw));
}

}  // namespace brindlecot
