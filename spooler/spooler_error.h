// Why a spooler call failed, as the job functions report it: the system's
// own text in the module's framing ("<call> failed: <text>"), and a code that
// names the cause in the same words on every platform, so that a program can
// act on it without parsing the text.
#pragma once

#include <string>

namespace brindlecot {

enum class ErrorCode {
  kPrinterNotFound,      // no printer or queue of that name
  kPrinterNotAccepting,  // the printer refuses new jobs
  kAccessDenied,         // the spooler refused the caller the right
  kSpoolerUnavailable,   // the spooler (or the CUPS server) cannot be reached
  kCupsMissing,          // libcups could not be loaded
  kJobFailed,            // the job was created but could not be completed
  kInvalidArgument,      // the call's arguments were refused
  kOutOfMemory,          // memory ran out
  kTimeout,              // the spooler did not answer within the call's bound
  kAuthRequired,         // the server asks for credentials the caller lacks
  kFormatUnsupported,    // the printer does not take the document's format
  kSpoolerError,         // any other refusal of the spooler
  // Encryption is required, and the server does not offer it.
  kEncryptionUnavailable,
};

// "ERR_PRINTER_NOT_FOUND", ...: what script sees as the error's `code`.
const char* ErrorCodeName(ErrorCode code);

struct SpoolerError {
  ErrorCode code = ErrorCode::kSpoolerError;
  std::string message;  // never empty once a call has failed
};

}  // namespace brindlecot
