// A CUPS server's printers, and which is the default, each question in one
// request: the list is one CUPS-Get-Printers, a printer one
// Get-Printer-Attributes, and the default comes with either (the server
// marks its own in printer-type) unless the user chose one.
#include "spooler/printers.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "spooler/cups/attributes.h"
#include "spooler/cups/connection.h"
#include "spooler/cups/errors.h"
#include "spooler/cups/printer_status.h"
#include "spooler/cups/requests.h"

namespace brindlecot {
namespace {

constexpr char kRawFormat[] = CUPS_FORMAT_RAW;
constexpr char kUnnamedFormat[] = "application/octet-stream";

// The queue of "Default NAME[/INSTANCE]" in an lpoptions file, read as
// libcups reads it (a keyword, white space, the value; # starts a comment).
std::optional<std::string> LpoptionsDefault(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return std::nullopt;
  std::optional<std::string> found;
  char line[8192];
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    std::string text(line);
    text = text.substr(0, text.find('#'));
    size_t keyStart = text.find_first_not_of(" \t");
    if (keyStart == std::string::npos) continue;
    size_t keyEnd = text.find_first_of(" \t\r\n", keyStart);
    if (keyEnd == std::string::npos ||
        strcasecmp(text.substr(keyStart, keyEnd - keyStart).c_str(),
                   "default") != 0) {
      continue;
    }
    size_t value = text.find_first_not_of(" \t", keyEnd);
    if (value == std::string::npos) continue;
    std::string name = text.substr(value);
    name = name.substr(0, name.find_first_of(" \t\r\n/"));
    if (!name.empty()) found = std::move(name);
  }
  std::fclose(file);
  return found;
}

// The default the user chose, by libcups' rules before it asks the server:
// LPDEST, PRINTER (but "lp"), ~/.cups/lpoptions, then the lpoptions of
// CUPS_SERVERROOT. The queue, NAME of NAME/INSTANCE: instances are option
// sets of one queue, so a default instance makes its queue the default.
std::optional<std::string> UserDefault() {
  const char* chosen = std::getenv("LPDEST");
  if (chosen == nullptr) {
    chosen = std::getenv("PRINTER");
    if (chosen != nullptr && std::strcmp(chosen, "lp") == 0) chosen = nullptr;
  }
  if (chosen != nullptr) {
    std::string name = chosen;
    return name.substr(0, name.find('/'));
  }
  // The home libcups reads: HOME, else the account's.
  std::string home;
  if (const char* given = std::getenv("HOME")) {
    home = given;
  } else {
    passwd account{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &account, buffer, sizeof buffer, &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (!home.empty()) {
    if (auto found = LpoptionsDefault(home + "/.cups/lpoptions")) return found;
  }
  const char* root = std::getenv("CUPS_SERVERROOT");
  return LpoptionsDefault(std::string(root != nullptr ? root : "/etc/cups") +
                          "/lpoptions");
}

bool IsServersDefault(int printerType) {
  return (printerType & CUPS_PRINTER_DEFAULT) != 0;
}

// Every queue and class of the server, by name and type: cupsGetDests2
// would ask twenty attributes a queue that the list does not report.
Result<std::vector<QueueAnswer>> ServerQueues(Connection& connection) {
  ipp_t* request = NewRequest(connection, IPP_OP_CUPS_GET_PRINTERS);
  RequestAttributes(connection.cups(), request,
                    {"printer-name", "printer-type"});
  // No queues at all is an answer too: the server says "not found" then.
  Result<OwnedIpp> answer =
      Ask(connection, request, {IPP_STATUS_ERROR_NOT_FOUND});
  if (!answer.ok()) return answer.error();
  return QueuesOf(connection.cups(), answer.value().get());
}

}  // namespace

Result<std::vector<PrinterEntry>> ListPrinters(const SpoolerTarget& target) {
  Connection connection(target);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  Result<std::vector<QueueAnswer>> queues = ServerQueues(connection);
  if (!queues.ok()) return queues.error();
  std::optional<std::string> chosen = UserDefault();
  std::vector<PrinterEntry> printers;
  printers.reserve(queues.value().size());
  for (QueueAnswer& queue : queues.value()) {
    if (queue.name.empty()) continue;
    PrinterEntry entry;
    entry.isDefault =
        chosen ? queue.name == *chosen : IsServersDefault(queue.type);
    entry.isNetwork = (queue.type & CUPS_PRINTER_REMOTE) != 0;
    entry.name = std::move(queue.name);
    printers.push_back(std::move(entry));
  }
  // libcups' own order for destinations: by name, ignoring ASCII case.
  std::stable_sort(printers.begin(), printers.end(),
                   [](const PrinterEntry& a, const PrinterEntry& b) {
                     return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                   });
  return printers;
}

Result<std::optional<std::string>> FindDefaultPrinter(
    const SpoolerTarget& target) {
  Connection connection(target);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  std::optional<std::string> none;
  // The user's choice counts where the server has that queue.
  if (std::optional<std::string> chosen = UserDefault()) {
    ipp_t* request = NewPrinterRequest(connection, AddressOf(*chosen),
                                       IPP_OP_GET_PRINTER_ATTRIBUTES);
    RequestAttributes(connection.cups(), request, {"printer-name"});
    Result<OwnedIpp> answer =
        Ask(connection, request, {IPP_STATUS_ERROR_NOT_FOUND});
    if (!answer.ok()) return answer.error();
    if (Failed(connection.cups().ippGetStatusCode(answer.value().get()))) {
      return none;
    }
    return chosen;
  }
  ipp_t* request = NewRequest(connection, IPP_OP_CUPS_GET_DEFAULT);
  RequestAttributes(connection.cups(), request, {"printer-name"});
  Result<OwnedIpp> answer =
      Ask(connection, request, {IPP_STATUS_ERROR_NOT_FOUND});
  if (!answer.ok()) return answer.error();
  std::vector<QueueAnswer> found =
      QueuesOf(connection.cups(), answer.value().get());
  if (found.empty() || found.front().name.empty()) return none;
  return std::move(found.front().name);
}

Result<PrinterDetails> DescribePrinter(const SpoolerTarget& target,
                                       const PrinterName& printerName) {
  PrinterAddress printer = AddressOf(printerName);
  Connection connection(target, printer);
  Status started = connection.Start();
  if (!started.ok()) return started.error();
  Result<OwnedIpp> answer =
      AskPrinter(connection, printer,
                 {"printer-name", "printer-type", "printer-state",
                  "printer-state-reasons", "printer-is-accepting-jobs",
                  "printer-make-and-model", "device-uri", "queued-job-count",
                  "printer-state-message", "document-format-supported"});
  if (!answer.ok()) return answer.error();
  std::vector<QueueAnswer> found =
      QueuesOf(connection.cups(), answer.value().get());
  QueueAnswer queue = found.empty() ? QueueAnswer() : std::move(found.front());

  PrinterDetails details;
  details.driverName = std::move(queue.makeAndModel);
  details.documentFormats = std::move(queue.formats);
  details.status = StatusWords(queue.state.state, queue.state.reasons,
                               queue.state.accepting);
  details.jobs = queue.jobs > 0 ? static_cast<uint32_t>(queue.jobs) : 0;
  if (!queue.state.message.empty()) {
    details.message = std::move(queue.state.message);
  }
  if (printer.direct()) {
    // A printer of its own URI has no driver or device of CUPS's, and is
    // nobody's default; a job without a format goes as IPP's "find out
    // yourself".
    details.name = printer.uri;
    details.datatype = kUnnamedFormat;
    details.portName = printer.uri;
    details.isNetwork = true;
    return details;
  }
  details.name = queue.name.empty() ? printer.queue : std::move(queue.name);
  details.datatype = kRawFormat;  // what every job of this module is sent as
  details.portName = std::move(queue.deviceUri);
  details.isNetwork = (queue.type & CUPS_PRINTER_REMOTE) != 0;
  std::optional<std::string> chosen = UserDefault();
  details.isDefault =
      chosen ? *chosen == details.name : IsServersDefault(queue.type);
  return details;
}

}  // namespace brindlecot
