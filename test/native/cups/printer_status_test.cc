// The status words of a CUPS queue, from its state, reasons and acceptance.
#include "spooler/cups/printer_status.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brindlecot {
namespace {

// Runs one table of queue states, reasons and acceptance through StatusWords and compares the
// complete list of words, so their order and repeats count as much as their presence. The numbers
// are IPP's printer-state values for idle, processing and stopped.
constexpr int kIdle = 3;
constexpr int kProcessing = 4;
constexpr int kStopped = 5;

// One row of the table; what names it in the failure message.
struct Case {
  const char* what;
  int state;
  std::vector<std::string> reasons;
  bool accepting;
  std::vector<std::string> words;
};

// Traced for the row with a repeated word: the stopped state and paused give one paused,
// media-empty and media-empty-error both become paper-out, and the result is paused, paper-out.
const Case kCases[] = {
    {"an idle queue with nothing to say", kIdle, {"none"}, true, {}},
    {"no reasons at all", kIdle, {}, true, {}},
    {"a stopped queue (cupsdisable)", kStopped, {"paused"}, true, {"paused"}},
    {"a queue that refuses jobs (cupsreject)",
     kIdle,
     {"none"},
     false,
     {"not-accepting"}},
    {"both, in that order",
     kStopped,
     {"paused"},
     false,
     {"paused", "not-accepting"}},
    {"printing", kProcessing, {"none"}, true, {"printing"}},
    {"media-empty and media-jam in the Windows words",
     kIdle,
     {"media-empty-error", "media-jam-warning"},
     true,
     {"paper-out", "paper-jam"}},
    {"offline-report", kIdle, {"offline-report"}, true, {"offline"}},
    {"other reasons by their keyword, severity removed",
     kIdle,
     {"toner-low-warning", "door-open-error", "cups-missing-filter-warning",
      "spool-area-full"},
     true,
     {"toner-low", "door-open", "cups-missing-filter", "spool-area-full"}},
    {"a word given twice appears once",
     kStopped,
     {"paused", "media-empty", "media-empty-error"},
     true,
     {"paused", "paper-out"}},
    {"a suffix alone is a keyword, not a severity",
     kIdle,
     {"-error", "report"},
     true,
     {"-error", "report"}},
    {"empty reasons are skipped",
     kIdle,
     {"", "toner-low"},
     true,
     {"toner-low"}},
};

TEST(PrinterStatusTest, WordsForStateReasonsAndAcceptance) {
  // EXPECT lets the loop go on after a failing row, so one run shows every row that differs.
  for (const Case& c : kCases) {
    EXPECT_EQ(StatusWords(c.state, c.reasons, c.accepting), c.words) << c.what;
  }
}

}  // namespace
}  // namespace brindlecot
