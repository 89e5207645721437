#include "spooler/windows/printer_status.h"

#include <windows.h>
#include <winspool.h>

#include "spooler/windows/status_words.h"

namespace brindlecot {
namespace {

// Windows' PRINTER_STATUS_* constants, bit by bit from the lowest.
constexpr const char* kStatusWords[] = {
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

constexpr DWORD kOffline = 0x00000080;

}  // namespace

std::vector<std::string> StatusWords(DWORD status, DWORD attributes) {
  if (attributes & PRINTER_ATTRIBUTE_WORK_OFFLINE) status |= kOffline;
  return SetBitWords(status, kStatusWords);
}

}  // namespace brindlecot
