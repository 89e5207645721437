// The one raw job behind RawDataToPrinter and SubmitRawJob: Create-Job, then
// the document streamed in Send-Document. A job that was created but could
// not be sent whole is cancelled, so that no part of it prints (kJobFailed).
#include "spooler/jobs.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/document_formats.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/print_job_request.h"
#include "spooler/cups/session.h"

namespace brindlecot {
namespace {

// Bytes per write: the job streams, so its size has no limit of its own.
constexpr uint64_t kChunk = 64 * 1024;

// Best effort, on a connection of its own: the job's connection may be in
// the middle of a request that failed.
void CancelJob(const SpoolerTarget& target, cups_dest_t* dest, int jobId) {
  Session session(target);
  SpoolerError ignored;
  if (session.Open(&ignored)) {
    session.cups().cupsCancelDestJob(session.http(), dest, jobId);
  }
}

// libcups words a write on a connection the server dropped as the errno it
// found, which is at times 0: "cupsWriteRequestData failed: Success".
void AssignWriteError(const Libcups& cups, std::string* errorOut) {
  AssignCupsError(cups, errorOut, "cupsWriteRequestData");
  const char* text = cups.cupsLastErrorString();
  if (errorOut != nullptr && text != nullptr &&
      std::strcmp(text, std::strerror(0)) == 0) {
    *errorOut =
        "cupsWriteRequestData failed: connection to the CUPS server lost";
  }
}

// Why a write of the document failed. A server that refuses the document
// midway (a size limit, say) answers, then closes the connection, and its
// answer says why. Which call reads that answer depends on timing alone: the
// write itself, when the answer is there as it returns (libcups then gives
// the HTTP status, its text already read), or else cupsFinishDestDocument,
// after the write saw only the close. Either way the reason reads as the
// document's end, so that one refusal always gives one text.
void AssignWriteFailure(const Libcups& cups, http_t* http, cups_dest_t* dest,
                        cups_dinfo_t* info, http_status_t status,
                        std::string* errorOut) {
  if (status >= HTTP_STATUS_MULTIPLE_CHOICES) {
    AssignCupsError(cups, errorOut, "cupsFinishDestDocument");
    return;
  }
  AssignWriteError(cups, errorOut);
  // The close follows the answer, so a write that saw the close finds the
  // answer already waiting; a server that died gave none, and then the
  // connection reads as closed at once. Neither needs a wait.
  if (cups.httpWait(http, 0) &&
      Failed(cups.cupsFinishDestDocument(http, dest, info)) &&
      cups.cupsLastError() != IPP_STATUS_ERROR_INTERNAL) {
    AssignCupsError(cups, errorOut, "cupsFinishDestDocument");
  }
}

// The document's bytes, then its end; false with the reason in *errorOut.
bool SendDocument(const Libcups& cups, http_t* http, cups_dest_t* dest,
                  cups_dinfo_t* info, int jobId, const char* title,
                  const char* format, const uint8_t* data, uint64_t length,
                  std::string* errorOut) {
  if (cups.cupsStartDestDocument(http, dest, info, jobId, title, format, 0,
                                 nullptr, 1) != HTTP_STATUS_CONTINUE) {
    AssignCupsError(cups, errorOut, "cupsStartDestDocument");
    return false;
  }
  for (uint64_t sent = 0; sent < length;) {
    size_t chunk = static_cast<size_t>(std::min(kChunk, length - sent));
    http_status_t status = cups.cupsWriteRequestData(
        http, reinterpret_cast<const char*>(data) + sent, chunk);
    if (status != HTTP_STATUS_CONTINUE) {
      AssignWriteFailure(cups, http, dest, info, status, errorOut);
      return false;
    }
    sent += chunk;
  }
  if (Failed(cups.cupsFinishDestDocument(http, dest, info))) {
    AssignCupsError(cups, errorOut, "cupsFinishDestDocument");
    return false;
  }
  return true;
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
  Session session(target, printerName);
  if (!session.Open(error)) return false;
  const Libcups* cups = &session.cups();
  // An IPP printer knows no raw type of CUPS's: without a format it is told
  // to find out itself.
  if (session.address().direct()) {
    return SendPrintJob(
        session, data, length, options.documentName,
        options.documentFormat.value_or("application/octet-stream"), jobId,
        error);
  }

  OwnedDest dest = session.NamedDest(printerName, error);
  if (dest == nullptr) return false;
  OwnedDestInfo info(cups->cupsCopyDestInfo(session.http(), dest.get()),
                     DestInfoFree{cups});
  if (info == nullptr) {
    AssignCupsFailure(*cups, error, "cupsCopyDestInfo");
    return false;
  }

  const char* title = options.documentName.c_str();
  const char* format = options.documentFormat ? options.documentFormat->c_str()
                                              : CUPS_FORMAT_RAW;
  // The queue's formats came with its details: one it does not take is
  // refused before any job exists.
  if (options.documentFormat) {
    std::vector<std::string> formats = DocumentFormats(
        *cups, cups->cupsFindDestSupported(session.http(), dest.get(),
                                           info.get(), "document-format"));
    if (!formats.empty() && !Takes(formats, *options.documentFormat)) {
      error->code = ErrorCode::kFormatUnsupported;
      error->message = "cupsCreateDestJob failed: the printer " + printerName +
                       " does not take " + *options.documentFormat;
      AppendFormats(formats, &error->message);
      return false;
    }
  }
  int id = 0;
  if (Failed(cups->cupsCreateDestJob(session.http(), dest.get(), info.get(),
                                     &id, title, 0, nullptr))) {
    AssignCupsFailure(*cups, error, "cupsCreateDestJob");
    return false;
  }
  // From here on a failure cancels the job, so that no part of it prints.
  if (!SendDocument(*cups, session.http(), dest.get(), info.get(), id, title,
                    format, data, length, &error->message)) {
    bool refused =
        cups->cupsLastError() == IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED;
    if (refused)
      AssignFormatRefusal(session, "cupsFinishDestDocument", {}, error);
    error->code =
        refused ? ErrorCode::kFormatUnsupported : ErrorCode::kJobFailed;
    session.Close();
    CancelJob(target, dest.get(), id);
    return false;
  }
  *jobId = static_cast<uint32_t>(id);
  return true;
}

}  // namespace brindlecot
