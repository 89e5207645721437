/*
 * Sends a document as a single Print-Job request and reads the new job's id from the answer. The
 * attributes and the document travel in one Session::Send. What comes back is sorted in order: no
 * answer, a refused format, any other failed status, then a success that must still name its job.
 * *jobId is written only when the function returns true.
 */
#include "spooler/cups/print_job_request.h"

#include "spooler/cups/cups_error.h"
#include "spooler/cups/document_formats.h"
#include "spooler/cups/owned.h"

namespace brindlecot {

bool SendPrintJob(const Session& session, const uint8_t* data, uint64_t length,
                  const std::string& title, const std::string& format,
                  uint32_t* jobId, SpoolerError* error) {
  const Libcups& cups = session.cups();
  const bool direct = session.address().direct();
  ipp_t* request = session.PrinterRequest(IPP_OP_PRINT_JOB);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name",
                    nullptr, title.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name",
                    nullptr, title.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
                    "document-format", nullptr, format.c_str());
  // A queue's failures keep the words of the steps a job once took there
  // (creating the job, sending the document, finishing it), so that a
  // refusal reads the same as it always has.
  Exchange exchange;
  exchange.data = data;
  exchange.length = length;
  exchange.requestCall = direct ? "cupsSendRequest" : "cupsCreateDestJob";
  exchange.documentCall = "cupsWriteRequestData";
  exchange.answerCall = direct ? "cupsGetResponse" : "cupsFinishDestDocument";
  OwnedIpp response =
      session.Send(request, session.JobResource(), exchange, error);
  // error is not touched here: it holds whatever Send left in it.
  if (response == nullptr) return false;
  ipp_status_t status = cups.ippGetStatusCode(response.get());
  // Checked ahead of the general failure because this refusal also names the formats the printer
  // takes. The empty list makes AssignFormatRefusal ask the printer for them.
  if (status == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED) {
    AssignFormatRefusal(session, exchange.answerCall, {}, error);
    return false;
  }
  if (Failed(status)) {
    // For a queue, not-found is reported under the lookup step and other refusals under job
    // creation; a direct printer has one name for both.
    const char* call = direct ? exchange.answerCall
                       : status == IPP_STATUS_ERROR_NOT_FOUND
                           ? "cupsGetNamedDest"
                           : exchange.requestCall;
    AssignCupsFailure(cups, error, call);
    return false;
  }
  ipp_attribute_t* id =
      cups.ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  // A missing job-id reads as 0 and is handled like an id that is not positive.
  int value = id != nullptr ? cups.ippGetInteger(id, 0) : 0;
  if (value <= 0) {
    // The outcome is unknown here, unlike in the refusals above: the status was a success, so
    // sending the document again could print it twice.
    error->code = ErrorCode::kTimeout;
    error->message = std::string(exchange.answerCall) +
                     " failed: " + session.Peer() +
                     " answered without naming the job: the job may have "
                     "been accepted";
    return false;
  }
  *jobId = static_cast<uint32_t>(value);
  return true;
}

}  // namespace brindlecot
