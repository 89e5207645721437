// The one raw job behind RawDataToPrinter and SubmitRawJob: one Print-Job
// request that carries the document (spooler/cups/print_job_request.h), so
// that a server that restarts meanwhile holds no half job.
#include "spooler/jobs.h"

#include <string>
#include <vector>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/document_formats.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/print_job_request.h"
#include "spooler/cups/session.h"
#include "spooler/print_job.h"

namespace brindlecot {
namespace {

// The formats the queue takes came with one request: one it does not take
// is refused before any job exists.
bool QueueTakes(const Session& session, const PrinterName& printerName,
                const std::string& format, SpoolerError* error) {
  static const char* const kAttributes[] = {"document-format-supported"};
  const Libcups& cups = session.cups();
  ipp_t* request = session.PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", 1, nullptr, kAttributes);
  ipp_status_t status;
  OwnedIpp response =
      session.Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr) {
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
      AssignCupsFailure(cups, error, "cupsGetNamedDest");
    }
    return false;
  }
  std::vector<std::string> formats = DocumentFormats(cups, response.get());
  if (formats.empty() || Takes(formats, format)) return true;
  error->code = ErrorCode::kFormatUnsupported;
  error->message = "cupsCreateDestJob failed: the printer " + printerName +
                   " does not take " + format;
  AppendFormats(formats, &error->message);
  return false;
}

}  // namespace

bool SubmitRawJobInto(const SpoolerTarget& target,
                      const PrinterName& printerName, const uint8_t* data,
                      uint64_t length, const JobOptions& options,
                      uint32_t* jobId, SpoolerError* error) {
  Status bytes = CheckJobBytes(data, length);
  if (!bytes.ok()) {
    *error = bytes.error();
    return false;
  }
  Session session(target, printerName);
  if (!session.Open(error)) return false;
  // An IPP printer knows no raw type of CUPS's: without a format it is told
  // to find out itself.
  if (session.address().direct()) {
    return SendPrintJob(
        session, data, length, options.documentName,
        options.documentFormat.value_or("application/octet-stream"), jobId,
        error);
  }
  if (options.documentFormat &&
      !QueueTakes(session, printerName, *options.documentFormat, error)) {
    return false;
  }
  return SendPrintJob(session, data, length, options.documentName,
                      options.documentFormat.value_or(CUPS_FORMAT_RAW), jobId,
                      error);
}

Result<uint32_t> SubmitRawJob(const SpoolerTarget& target,
                              const PrinterName& printerName,
                              const uint8_t* data, uint64_t length,
                              const JobOptions& options) {
  uint32_t jobId = 0;
  SpoolerError error;
  if (!SubmitRawJobInto(target, printerName, data, length, options, &jobId,
                        &error)) {
    return error;
  }
  return jobId;
}

}  // namespace brindlecot
