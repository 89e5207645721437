/*
 * Reduces a job's status bits to one state and, separately, spells them out as words. The state
 * comes from testing groups of bits in a fixed order, so bits that lose there still show in the
 * words.
 */
#include "spooler/windows/job_status.h"

#include <winspool.h>

#include "spooler/windows/status_words.h"

namespace brindlecot {
namespace {

// Windows' JOB_STATUS_* constants, bit by bit from the lowest.
constexpr const char* kStatusWords[] = {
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

}  // namespace

// The first matching group wins, so the order of the tests is the rule. Printed with deleting
// (0x84) is completed, offline with printing (0x30) is stopped, and paused with spooling (0x09) is
// held.
JobState JobStateOf(DWORD status) {
  if (status & kCompleted) return JobState::kCompleted;
  if (status & kCanceled) return JobState::kCanceled;
  if (status & kStopped) return JobState::kStopped;
  if (status & JOB_STATUS_PAUSED) return JobState::kHeld;
  if (status & kProcessing) return JobState::kProcessing;
  return JobState::kPending;
}

// The table's index is the bit number, so its entries must stay in bit order: 0x41 gives "paused"
// and "paper-out".
std::vector<std::string> JobStatusWords(DWORD status) {
  return SetBitWords(status, kStatusWords);
}

}  // namespace brindlecot
