/*
 * Turns the spooler's enums into fixed words and tells which job states are final. Each word
 * function returns string literals, so callers free nothing, and ends in a fallback after its
 * switch, so even a value outside the enum yields a word, not a null pointer.
 */
#include "spooler/jobs.h"
#include "spooler/spooler_error.h"
#include "spooler/watch.h"

namespace brindlecot {

const char* ErrorCodeName(ErrorCode code) {
  switch (code) {
    case ErrorCode::kPrinterNotFound:
      return "ERR_PRINTER_NOT_FOUND";
    case ErrorCode::kPrinterNotAccepting:
      return "ERR_PRINTER_NOT_ACCEPTING";
    case ErrorCode::kAccessDenied:
      return "ERR_ACCESS_DENIED";
    case ErrorCode::kSpoolerUnavailable:
      return "ERR_SPOOLER_UNAVAILABLE";
    case ErrorCode::kCupsMissing:
      return "ERR_CUPS_MISSING";
    case ErrorCode::kJobFailed:
      return "ERR_JOB_FAILED";
    case ErrorCode::kInvalidArgument:
      return "ERR_INVALID_ARGUMENT";
    case ErrorCode::kOutOfMemory:
      return "ERR_OUT_OF_MEMORY";
    case ErrorCode::kTimeout:
      return "ERR_TIMEOUT";
    case ErrorCode::kAuthRequired:
      return "ERR_AUTH_REQUIRED";
    case ErrorCode::kFormatUnsupported:
      return "ERR_FORMAT_UNSUPPORTED";
    case ErrorCode::kEncryptionUnavailable:
      return "ERR_ENCRYPTION_UNAVAILABLE";
    // With no default label, a compiler that checks enum switches can point out a code added
    // without its word.
    case ErrorCode::kSpoolerError:
      break;
  }
  return "ERR_SPOOLER";
}

const char* JobStateWord(JobState state) {
  switch (state) {
    case JobState::kPending:
      return "pending";
    case JobState::kHeld:
      return "held";
    case JobState::kProcessing:
      return "processing";
    case JobState::kStopped:
      return "stopped";
    case JobState::kCanceled:
      return "canceled";
    case JobState::kAborted:
      return "aborted";
    case JobState::kCompleted:
      return "completed";
    case JobState::kUnknown:
      break;
  }
  return "unknown";
}

// A caller waiting for the end of a job the spooler has forgotten would wait forever if kUnknown
// were not done. kHeld and kStopped stay out, since such a job may still go on. A state added to
// JobState counts as not done until it is named here.
bool IsDone(JobState state) {
  return state == JobState::kCanceled || state == JobState::kAborted ||
         state == JobState::kCompleted || state == JobState::kUnknown;
}

const char* WatchModeWord(WatchMode mode) {
  switch (mode) {
    case WatchMode::kNotify:
      return "notify";
    case WatchMode::kSubscription:
      return "subscription";
    case WatchMode::kLongPoll:
      return "long-poll";
    case WatchMode::kPolling:
      break;
  }
  return "polling";
}

}  // namespace brindlecot
