#include "spooler/cups/print_job_request.h"

#include <algorithm>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/document_formats.h"
#include "spooler/cups/owned.h"

namespace brindlecot {
namespace {

// Bytes per write: the job streams, so its size has no limit of its own.
constexpr uint64_t kChunk = 64 * 1024;

}  // namespace

bool SendPrintJob(const Session& session, const uint8_t* data, uint64_t length,
                  const std::string& title, const std::string& format,
                  uint32_t* jobId, SpoolerError* error) {
  const Libcups& cups = session.cups();
  ipp_t* request = session.PrinterRequest(IPP_OP_PRINT_JOB);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name",
                    nullptr, title.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name",
                    nullptr, title.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE,
                    "document-format", nullptr, format.c_str());
  http_status_t status = cups.cupsSendRequest(
      session.http(), request, session.resource(), CUPS_LENGTH_VARIABLE);
  cups.ippDelete(request);
  if (status != HTTP_STATUS_CONTINUE) {
    AssignCupsFailure(cups, error, "cupsSendRequest");
    if (error->code == ErrorCode::kSpoolerError) {
      error->code = ErrorCode::kSpoolerUnavailable;
    }
    return false;
  }
  for (uint64_t sent = 0; sent < length;) {
    size_t chunk = static_cast<size_t>(std::min(kChunk, length - sent));
    status = cups.cupsWriteRequestData(
        session.http(), reinterpret_cast<const char*>(data) + sent, chunk);
    if (status != HTTP_STATUS_CONTINUE) {
      AssignCupsError(cups, &error->message, "cupsWriteRequestData");
      error->code = ErrorCode::kSpoolerUnavailable;
      return false;
    }
    sent += chunk;
  }
  OwnedIpp response(cups.cupsGetResponse(session.http(), session.resource()),
                    IppFree{&cups});
  // An HTTP refusal (credentials asked for, say) made no job; a connection
  // that ended without an answer may have.
  if (response == nullptr &&
      cups.httpGetStatus(session.http()) != HTTP_STATUS_ERROR) {
    AssignCupsFailure(cups, error, "cupsGetResponse");
    return false;
  }
  if (response == nullptr) {
    error->code = ErrorCode::kTimeout;
    error->message = "cupsGetResponse failed: no answer from " +
                     session.Peer() +
                     " after the whole document: the job may have been "
                     "accepted";
    return false;
  }
  ipp_status_t answer = cups.ippGetStatusCode(response.get());
  if (answer == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED) {
    AssignFormatRefusal(session, "cupsGetResponse", {}, error);
    return false;
  }
  if (Failed(answer)) {
    AssignCupsFailure(cups, error, "cupsGetResponse");
    return false;
  }
  ipp_attribute_t* id =
      cups.ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  int value = id != nullptr ? cups.ippGetInteger(id, 0) : 0;
  if (value <= 0) {
    error->code = ErrorCode::kSpoolerError;
    error->message =
        "cupsGetResponse failed: " + session.Peer() + " gave the job no id";
    return false;
  }
  *jobId = static_cast<uint32_t>(value);
  return true;
}

}  // namespace brindlecot
