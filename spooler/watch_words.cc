/*
 * Gives each watch mode a fixed lower-case word; kPolling and any value without a case read
 * "polling".
 */
#include "spooler/watch.h"

namespace brindlecot {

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
