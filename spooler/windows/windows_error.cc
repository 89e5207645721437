#include "spooler/windows/windows_error.h"

#include "spooler/windows/error_text.h"

namespace brindlecot {

ErrorCode ErrorCodeOf(DWORD code) {
  switch (code) {
    case ERROR_INVALID_PRINTER_NAME:
    case ERROR_PRINTER_NOT_FOUND:
      return ErrorCode::kPrinterNotFound;
    case ERROR_PRINTER_DELETED:  // pending deletion: it takes no new jobs
    case ERROR_PRINTQ_FULL:
      return ErrorCode::kPrinterNotAccepting;
    case ERROR_ACCESS_DENIED:
      return ErrorCode::kAccessDenied;
    // The spooler service is stopped, or its RPC endpoint cannot be reached.
    case RPC_S_INVALID_ENDPOINT_FORMAT:
    case RPC_S_SERVER_UNAVAILABLE:
    case RPC_S_CALL_FAILED:
    case RPC_S_CALL_FAILED_DNE:
      return ErrorCode::kSpoolerUnavailable;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorCode::kOutOfMemory;
    default:
      return ErrorCode::kSpoolerError;
  }
}

SpoolerError ApiError(const char* context, DWORD code) {
  return ApiError(context, code, ErrorCodeOf(code));
}

SpoolerError ApiError(const char* context, DWORD code, ErrorCode cause) {
  SpoolerError error;
  error.code = cause;
  AssignApiError(&error.message, context, code);
  return error;
}

}  // namespace brindlecot
