/*
 * Builds the list of status words in a fixed order: printer state, reasons, then whether jobs are
 * accepted. Reasons lose their severity and are renamed before AddOnce compares them, so different
 * spellings of one condition end as a single word.
 */
#include "spooler/cups/printer_status.h"

#include <cups/ipp.h>

#include <algorithm>
#include <cstring>

namespace brindlecot {
namespace {

struct Rename {
  const char* reason;
  const char* word;
};
constexpr Rename kRenames[] = {
    {"media-empty", "paper-out"},
    {"media-jam", "paper-jam"},
};

// The severity that IPP may append to a reason says nothing the word needs.
std::string WithoutSeverity(std::string reason) {
  // At most one suffix goes, and a reason that is nothing but a suffix stays whole.
  for (const char* suffix : {"-error", "-warning", "-report"}) {
    size_t n = std::strlen(suffix);
    if (reason.size() > n &&
        reason.compare(reason.size() - n, n, suffix) == 0) {
      reason.resize(reason.size() - n);
      break;
    }
  }
  return reason;
}

void AddOnce(std::vector<std::string>* words, std::string word) {
  if (std::find(words->begin(), words->end(), word) == words->end()) {
    words->push_back(std::move(word));
  }
}

}  // namespace

std::vector<std::string> StatusWords(int printerState,
                                     const std::vector<std::string>& reasons,
                                     bool acceptingJobs) {
  std::vector<std::string> words;
  // Added first, so a reason that also says paused is dropped later.
  if (printerState == IPP_PSTATE_STOPPED) AddOnce(&words, "paused");
  if (printerState == IPP_PSTATE_PROCESSING) AddOnce(&words, "printing");

  for (const std::string& given : reasons) {
    std::string reason = WithoutSeverity(given);
    if (reason.empty() || reason == "none") continue;
    for (const Rename& rename : kRenames) {
      if (reason == rename.reason) {
        reason = rename.word;
        break;
      }
    }
    // media-empty-warning and media-empty-error both arrive here as paper-out, and the second adds
    // nothing.
    AddOnce(&words, std::move(reason));
  }

  if (!acceptingJobs) AddOnce(&words, "not-accepting");
  return words;
}

}  // namespace brindlecot
