#include "spooler/print_job.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/raw_job.h"
#include "spooler/cups/server_connection.h"
#include "spooler/jobs.h"

namespace brindlecot {
namespace {

// Bytes per write: the job streams, so its size has no limit of its own.
constexpr uint64_t kChunk = 64 * 1024;

bool Failed(ipp_status_t status) { return status > IPP_STATUS_OK_CONFLICTING; }

// Best effort, on a connection of its own: the job's connection may be in
// the middle of a request that failed.
void CancelJob(const Libcups& cups, cups_dest_t* dest, int jobId) {
  ServerConnection server(cups);
  if (server.Open(nullptr)) cups.cupsCancelDestJob(server.get(), dest, jobId);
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

// The document's bytes, then its end; false with the reason in *errorOut.
bool SendDocument(const Libcups& cups, http_t* http, cups_dest_t* dest,
                  cups_dinfo_t* info, int jobId, const char* title,
                  const uint8_t* data, uint64_t length, std::string* errorOut) {
  if (cups.cupsStartDestDocument(http, dest, info, jobId, title,
                                 CUPS_FORMAT_RAW, 0, nullptr,
                                 1) != HTTP_STATUS_CONTINUE) {
    AssignCupsError(cups, errorOut, "cupsStartDestDocument");
    return false;
  }
  for (uint64_t sent = 0; sent < length;) {
    size_t chunk = static_cast<size_t>(std::min(kChunk, length - sent));
    if (cups.cupsWriteRequestData(http,
                                  reinterpret_cast<const char*>(data) + sent,
                                  chunk) != HTTP_STATUS_CONTINUE) {
      AssignWriteError(cups, errorOut);
      // A server that refuses the document midway (a size limit, say) has
      // answered before it closed the connection, and its answer says why;
      // the write saw only the close. Waiting 0 ms: a server that has not
      // answered is not waited for.
      if (cups.httpWait(http, 0) &&
          Failed(cups.cupsFinishDestDocument(http, dest, info)) &&
          cups.cupsLastError() != IPP_STATUS_ERROR_INTERNAL) {
        AssignCupsError(cups, errorOut, "cupsFinishDestDocument");
      }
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

bool SendRawJob(const PrinterName& printerName, const uint8_t* data,
                uint64_t length, const char* title, int* jobId,
                SpoolerError* error) {
  if (data == nullptr || length == 0) {
    error->code = ErrorCode::kInvalidArgument;
    error->message = "buff parameter cannot be zero-length";
    return false;
  }
  const Libcups* cups = LoadLibcups(&error->message);
  if (cups == nullptr) {
    error->code = ErrorCode::kCupsMissing;
    return false;
  }

  ServerConnection server(*cups);
  if (!server.Open(&error->message)) {
    error->code = ErrorCode::kSpoolerUnavailable;
    return false;
  }

  OwnedDest dest = server.NamedDest(printerName, &error->message);
  if (dest == nullptr) {
    error->code = CodeForStatus(cups->cupsLastError());
    return false;
  }
  OwnedDestInfo info(cups->cupsCopyDestInfo(server.get(), dest.get()),
                     DestInfoFree{cups});
  if (info == nullptr) {
    AssignCupsFailure(*cups, error, "cupsCopyDestInfo");
    return false;
  }

  *jobId = 0;
  if (Failed(cups->cupsCreateDestJob(server.get(), dest.get(), info.get(),
                                     jobId, title, 0, nullptr))) {
    AssignCupsFailure(*cups, error, "cupsCreateDestJob");
    return false;
  }
  // From here on a failure cancels the job, so that no part of it prints.
  if (!SendDocument(*cups, server.get(), dest.get(), info.get(), *jobId, title,
                    data, length, &error->message)) {
    error->code = ErrorCode::kJobFailed;
    server.Close();
    CancelJob(*cups, dest.get(), *jobId);
    return false;
  }
  return true;
}

bool RawDataToPrinter(const PrinterName& printerName, const uint8_t* data,
                      uint64_t length, std::string* errorOut) {
  int jobId = 0;
  SpoolerError error;
  if (SendRawJob(printerName, data, length, kDefaultDocumentName, &jobId,
                 &error)) {
    return true;
  }
  if (errorOut != nullptr) *errorOut = std::move(error.message);
  return false;
}

}  // namespace brindlecot
