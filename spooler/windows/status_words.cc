#include "spooler/windows/status_words.h"

#include <winspool.h>

#include <cstddef>

#include "spooler/windows/text_conversion.h"

namespace brindlecot {
namespace {

// Windows' PRINTER_STATUS_* constants, bit by bit from the lowest.
constexpr const char* kPrinterWords[] = {
    "paused",               // 0x00000001
    "error",                // 0x00000002
    "pending-deletion",     // 0x00000004
    "paper-jam",            // 0x00000008
    "paper-out",            // 0x00000010
    "manual-feed",          // 0x00000020
    "paper-problem",        // 0x00000040
    "offline",              // 0x00000080
    "io-active",            // 0x00000100
    "busy",                 // 0x00000200
    "printing",             // 0x00000400
    "output-bin-full",      // 0x00000800
    "not-available",        // 0x00001000
    "waiting",              // 0x00002000
    "processing",           // 0x00004000
    "initializing",         // 0x00008000
    "warming-up",           // 0x00010000
    "toner-low",            // 0x00020000
    "no-toner",             // 0x00040000
    "page-punt",            // 0x00080000
    "user-intervention",    // 0x00100000
    "out-of-memory",        // 0x00200000
    "door-open",            // 0x00400000
    "server-unknown",       // 0x00800000
    "power-save",           // 0x01000000
    "server-offline",       // 0x02000000
    "driver-update-needed"  // 0x04000000
};

constexpr DWORD kPrinterOffline = 0x00000080;

// Windows' JOB_STATUS_* constants, bit by bit from the lowest.
constexpr const char* kJobWords[] = {
    "paused",             // 0x00000001
    "error",              // 0x00000002
    "deleting",           // 0x00000004
    "spooling",           // 0x00000008
    "printing",           // 0x00000010
    "offline",            // 0x00000020
    "paper-out",          // 0x00000040
    "printed",            // 0x00000080
    "deleted",            // 0x00000100
    "blocked",            // 0x00000200
    "user-intervention",  // 0x00000400
    "restart",            // 0x00000800
    "complete",           // 0x00001000
    "retained",           // 0x00002000
    "rendering-locally",  // 0x00004000
};

constexpr DWORD kCompleted = JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE;
constexpr DWORD kCanceled = JOB_STATUS_DELETING | JOB_STATUS_DELETED;
constexpr DWORD kStopped = JOB_STATUS_ERROR | JOB_STATUS_OFFLINE |
                           JOB_STATUS_PAPEROUT | JOB_STATUS_USER_INTERVENTION |
                           JOB_STATUS_BLOCKED_DEVQ;
constexpr DWORD kProcessing = JOB_STATUS_SPOOLING | JOB_STATUS_PRINTING;

// One word per bit set in `status`, in bit order, from a table that names
// the bits from the lowest; bits past the table's end are left out.
template <size_t N>
std::vector<std::string> SetBitWords(DWORD status,
                                     const char* const (&words)[N]) {
  std::vector<std::string> set;
  for (size_t bit = 0; bit < N; ++bit) {
    if (status & (DWORD{1} << bit)) set.emplace_back(words[bit]);
  }
  return set;
}

}  // namespace

std::vector<std::string> PrinterStatusWords(DWORD status, DWORD attributes) {
  if (attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) status |= kPrinterOffline;
  return SetBitWords(status, kPrinterWords);
}

std::vector<std::string> JobStatusWords(DWORD status) {
  return SetBitWords(status, kJobWords);
}

JobState JobStateOf(DWORD status) {
  if (status & kCompleted) return JobState::kCompleted;
  if (status & kCanceled) return JobState::kCanceled;
  if (status & kStopped) return JobState::kStopped;
  if (status & JOB_STATUS_PAUSED) return JobState::kHeld;
  if (status & kProcessing) return JobState::kProcessing;
  return JobState::kPending;
}

bool IsOnlySpooling(DWORD status) {
  return JobStateOf(status) == JobState::kProcessing &&
         (status & JOB_STATUS_PRINTING) == 0;
}

JobStatus JobStatusOf(const JOB_INFO_2W& info) {
  JobStatus status;
  status.id = info.JobId;
  if (info.pDocument != nullptr) {
    status.documentName = SpoolerText(info.pDocument);
  }
  status.state = JobStateOf(info.Status);
  status.reasons = JobStatusWords(info.Status);
  if (info.pStatus != nullptr && *info.pStatus != 0) {
    status.message = SpoolerText(info.pStatus);
  }
  return status;
}

}  // namespace brindlecot
