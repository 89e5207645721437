// The one raw job behind RawDataToPrinter and SubmitRawJob: one Print-Job
// request that carries the document. cupsd makes the job only once it has
// the whole document, so a job cut off on the way leaves nothing in the
// queue, and a server that restarts meanwhile holds no half job. The failures
// keep the words of the steps a job once took (looking the queue up,
// creating the job, sending the document, finishing it), so that a refusal
// reads the same as it always has.
#include "spooler/jobs.h"

#include "spooler/cups/cups_error.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/session.h"

namespace brindlecot {
namespace {

// Which step's words a refusal of the whole job takes.
const char* RefusedCall(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_NOT_FOUND ? "cupsGetNamedDest"
                                              : "cupsCreateDestJob";
}

}  // namespace

bool SubmitRawJob(const SpoolerTarget& target, const PrinterName& printerName,
                  const uint8_t* data, uint64_t length,
                  const JobOptions& options, uint32_t* jobId,
                  SpoolerError* error) {
  if (data == nullptr || length == 0) {
    error->code = ErrorCode::kInvalidArgument;
    error->message = "buff parameter cannot be zero-length";
    return false;
  }
  Session session(target);
  if (!session.Open(error)) return false;
  const Libcups& cups = session.cups();

  // Jobs go to the queue; an instance is a set of options kept locally.
  std::string queue = printerName.substr(0, printerName.find('/'));
  ipp_t* request = session.QueueRequest(IPP_OP_PRINT_JOB, queue);
  const char* name = options.documentName.c_str();
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name",
                    nullptr, name);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name",
                    nullptr, name);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
                    "document-format", nullptr,
                    options.documentFormat ? options.documentFormat->c_str()
                                           : CUPS_FORMAT_RAW);
  Exchange exchange;
  exchange.data = data;
  exchange.length = length;
  exchange.requestCall = "cupsCreateDestJob";
  exchange.documentCall = "cupsWriteRequestData";
  exchange.answerCall = "cupsFinishDestDocument";
  OwnedIpp response =
      session.Send(request, session.QueueResource(queue), exchange, error);
  if (response == nullptr) return false;
  ipp_status_t status = cups.ippGetStatusCode(response.get());
  if (Failed(status)) {
    AssignCupsFailure(cups, error, RefusedCall(status));
    return false;
  }
  ipp_attribute_t* id =
      cups.ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  if (id == nullptr) {
    error->code = ErrorCode::kTimeout;
    error->message =
        "cupsFinishDestDocument failed: the CUPS server's answer named no "
        "job: the job may have been accepted";
    return false;
  }
  *jobId = static_cast<uint32_t>(cups.ippGetInteger(id, 0));
  return true;
}

}  // namespace brindlecot
