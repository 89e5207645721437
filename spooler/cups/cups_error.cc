/*
 * Turns the error libcups last recorded into an error code and a readable text. libcups keeps that
 * state per thread, so call these on the thread of the failed call, before another libcups call
 * replaces it.
 */
#include "spooler/cups/cups_error.h"

#include <cstdio>
#include <cstring>

namespace brindlecot {

void AssignCupsError(const Libcups& cups, std::string* errorOut,
                     const char* function) {
  if (errorOut == nullptr) return;
  ipp_status_t status = cups.cupsLastError();
  const char* text = cups.cupsLastErrorString();
  bool failedStatus = Failed(status);
  // A text that is missing, or that merely reports success, would mislead after "failed:", so it
  // is replaced below.
  bool readsAsSuccess =
      text == nullptr || *text == '\0' ||
      std::strcmp(text, std::strerror(0)) == 0 ||
      (!failedStatus && std::strcmp(text, cups.ippErrorString(status)) == 0);
  // Outlives the branches because `text` may point into it until the message is built.
  char number[32];
  if (readsAsSuccess && failedStatus) {
    text = cups.ippErrorString(status);
  } else if (readsAsSuccess) {
    std::snprintf(number, sizeof number, "IPP status 0x%04x",
                  static_cast<unsigned>(status));
    text = number;
  }
  *errorOut = std::string(function) + " failed: " + text;
}

// Successful statuses also fall to kSpoolerError, so the result means something only after a
// failure.
ErrorCode CodeForStatus(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return ErrorCode::kPrinterNotFound;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      return ErrorCode::kPrinterNotAccepting;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
      return ErrorCode::kAccessDenied;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return ErrorCode::kSpoolerUnavailable;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      return ErrorCode::kFormatUnsupported;
    default:
      return ErrorCode::kSpoolerError;
  }
}

// `error` must not be null, unlike AssignCupsError's `errorOut`.
void AssignCupsFailure(const Libcups& cups, SpoolerError* error,
                       const char* function) {
  error->code = CodeForStatus(cups.cupsLastError());
  AssignCupsError(cups, &error->message, function);
}

}  // namespace brindlecot
