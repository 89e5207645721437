#include "spooler/cups/cups_error.h"

namespace brindlecot {

void AssignCupsError(const Libcups& cups, std::string* errorOut,
                     const char* function) {
  if (errorOut == nullptr) return;
  const char* text = cups.cupsLastErrorString();
  if (text == nullptr || *text == '\0') {
    text = cups.ippErrorString(cups.cupsLastError());
  }
  *errorOut = std::string(function) + " failed: " + (text ? text : "");
}

}  // namespace brindlecot
