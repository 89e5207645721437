#include "spooler/printers.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/document_formats.h"
#include "spooler/cups/job_status.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_status.h"
#include "spooler/cups/session.h"

namespace brindlecot {
namespace {

constexpr char kRawFormat[] = CUPS_FORMAT_RAW;
constexpr char kUnnamedFormat[] = "application/octet-stream";

// The default destination by libcups' rules (LPDEST, PRINTER, lpoptions,
// the server's default); an empty name when there is none.
bool DefaultName(const Session& session, std::string* name,
                 SpoolerError* error) {
  bool none = false;
  OwnedDest dest = session.DefaultDest(&none, error);
  if (dest == nullptr) {
    name->clear();
    return none;
  }
  *name = dest->name;
  return true;
}

constexpr const char* kPrinterAttributes[] = {
    "printer-name",
    "printer-type",
    "printer-state",
    "printer-state-reasons",
    "printer-is-accepting-jobs",
    "printer-make-and-model",
    "device-uri",
    "queued-job-count",
    "printer-state-message",
    "document-format-supported",
};

// What one Get-Printer-Attributes answer says of the queue.
struct QueueAnswer {
  std::string name;
  int type = 0;
  int state = IPP_PSTATE_IDLE;
  std::vector<std::string> reasons;
  bool accepting = true;
  std::string makeAndModel;
  std::string deviceUri;
  int jobs = 0;
  std::string message;
  std::vector<std::string> formats;
};

std::string StringOf(const Libcups& cups, ipp_attribute_t* attribute,
                     int element = 0) {
  const char* value = cups.ippGetString(attribute, element, nullptr);
  return value != nullptr ? value : "";
}

void ReadQueueAttribute(const Libcups& cups, ipp_attribute_t* attribute,
                        QueueAnswer* queue) {
  std::string name = cups.ippGetName(attribute);
  if (name == "printer-name") {
    queue->name = StringOf(cups, attribute);
  } else if (name == "printer-type") {
    queue->type = cups.ippGetInteger(attribute, 0);
  } else if (name == "printer-state") {
    queue->state = cups.ippGetInteger(attribute, 0);
  } else if (name == "printer-state-reasons") {
    for (int i = 0; i < cups.ippGetCount(attribute); ++i) {
      queue->reasons.push_back(StringOf(cups, attribute, i));
    }
  } else if (name == "printer-is-accepting-jobs") {
    queue->accepting = cups.ippGetBoolean(attribute, 0) != 0;
  } else if (name == "printer-make-and-model") {
    queue->makeAndModel = StringOf(cups, attribute);
  } else if (name == "device-uri") {
    queue->deviceUri = StringOf(cups, attribute);
  } else if (name == "queued-job-count") {
    queue->jobs = cups.ippGetInteger(attribute, 0);
  } else if (name == "printer-state-message") {
    queue->message = StringOf(cups, attribute);
  } else if (name == "document-format-supported") {
    queue->formats = DocumentFormats(cups, attribute);
  }
}

// The session's printer in one request; a queue the server does not have
// fails with the words of a look-up ("cupsGetNamedDest failed: ...").
bool AskQueue(const Session& session, QueueAnswer* answer,
              SpoolerError* error) {
  const Libcups& cups = session.cups();
  ipp_t* request = session.PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes",
                     static_cast<int>(std::size(kPrinterAttributes)), nullptr,
                     kPrinterAttributes);
  ipp_status_t status;
  OwnedIpp response =
      session.Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr) {
    if (status == IPP_STATUS_ERROR_NOT_FOUND) {
      AssignCupsFailure(
          cups, error,
          session.address().direct() ? "cupsDoRequest" : "cupsGetNamedDest");
    }
    return false;
  }
  for (ipp_attribute_t* attribute = cups.ippFirstAttribute(response.get());
       attribute != nullptr;
       attribute = cups.ippNextAttribute(response.get())) {
    if (cups.ippGetName(attribute) != nullptr) {
      ReadQueueAttribute(cups, attribute, answer);
    }
  }
  if (answer->name.empty()) answer->name = session.address().queue;
  return true;
}

// Every queue and class of the server, by name and type, from one
// CUPS-Get-Printers request for just these two attributes: with hundreds of
// queues, cupsGetDests2 costs several times as much, for twenty attributes
// a queue that the list does not report.
bool ServerQueues(const Session& session, std::vector<PrinterEntry>* queues,
                  SpoolerError* error) {
  static const char* const kAttributes[] = {"printer-name", "printer-type"};
  const Libcups& cups = session.cups();
  ipp_t* request = session.UserRequest(IPP_OP_CUPS_GET_PRINTERS);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", 2, nullptr, kAttributes);
  queues->clear();
  // No queues at all is an answer too: the server says "not found" then.
  ipp_status_t status;
  OwnedIpp response =
      session.Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND}, &status);
  if (response == nullptr) return status == IPP_STATUS_ERROR_NOT_FOUND;
  // One printer group per queue; attributes of other groups (or the
  // separators between groups) end it.
  PrinterEntry entry;
  auto finish = [&] {
    if (!entry.name.empty()) queues->push_back(std::move(entry));
    entry = PrinterEntry();
  };
  for (ipp_attribute_t* attr = cups.ippFirstAttribute(response.get());
       attr != nullptr; attr = cups.ippNextAttribute(response.get())) {
    const char* name = cups.ippGetName(attr);
    if (cups.ippGetGroupTag(attr) != IPP_TAG_PRINTER || name == nullptr) {
      finish();
    } else if (std::strcmp(name, "printer-name") == 0) {
      const char* value = cups.ippGetString(attr, 0, nullptr);
      entry.name = value != nullptr ? value : "";
    } else if (std::strcmp(name, "printer-type") == 0) {
      entry.isNetwork =
          (cups.ippGetInteger(attr, 0) & CUPS_PRINTER_REMOTE) != 0;
    }
  }
  finish();
  // libcups' own order for destinations: by name, ignoring ASCII case.
  std::stable_sort(queues->begin(), queues->end(),
                   [](const PrinterEntry& a, const PrinterEntry& b) {
                     return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
                   });
  return true;
}

}  // namespace

bool ListPrintersInto(const SpoolerTarget& target,
                      std::vector<PrinterEntry>* printers,
                      SpoolerError* error) {
  Session session(target);
  if (!session.Open(error)) return false;

  std::vector<PrinterEntry> queues;
  if (!ServerQueues(session, &queues, error)) return false;
  // The default by the rules GetDefaultPrinter follows (LPDEST, PRINTER,
  // lpoptions, the server's). Instances (lpoptions' NAME/INSTANCE) are option
  // sets of one queue: a default instance makes its queue the default.
  std::string defaultName;
  if (!queues.empty() && !DefaultName(session, &defaultName, error)) {
    return false;
  }
  for (PrinterEntry& entry : queues) {
    entry.isDefault = !defaultName.empty() && entry.name == defaultName;
  }
  *printers = std::move(queues);
  return true;
}

bool FindDefaultPrinterInto(const SpoolerTarget& target,
                            std::optional<std::string>* name,
                            SpoolerError* error) {
  Session session(target);
  if (!session.Open(error)) return false;

  std::string found;
  if (!DefaultName(session, &found, error)) return false;
  if (found.empty()) {
    name->reset();
  } else {
    *name = std::move(found);
  }
  return true;
}

bool DescribePrinterInto(const SpoolerTarget& target,
                         const PrinterName& printerName,
                         PrinterDetails* details, SpoolerError* error) {
  Session session(target, printerName);
  if (!session.Open(error)) return false;

  QueueAnswer queue;
  std::string defaultName;
  if (!AskQueue(session, &queue, error)) return false;
  PrinterDetails result;
  result.driverName = queue.makeAndModel;
  result.documentFormats = std::move(queue.formats);
  result.status =
      StatusWords(queue.state, JoinedByCommas(queue.reasons), queue.accepting);
  result.jobs = queue.jobs > 0 ? static_cast<uint32_t>(queue.jobs) : 0;
  if (!queue.message.empty()) result.message = std::move(queue.message);
  if (session.address().direct()) {
    // A printer of its own URI has no driver or device of CUPS's, and is
    // nobody's default; a job without a format goes as IPP's "find out
    // yourself".
    result.name = session.address().uri;
    result.datatype = kUnnamedFormat;
    result.portName = session.address().uri;
    result.isNetwork = true;
    *details = std::move(result);
    return true;
  }
  if (!DefaultName(session, &defaultName, error)) return false;
  result.name = queue.name;
  result.datatype = kRawFormat;  // what every job of this module is sent as
  result.portName = queue.deviceUri;
  result.isNetwork = (queue.type & CUPS_PRINTER_REMOTE) != 0;
  result.isDefault = defaultName == result.name;
  *details = std::move(result);
  return true;
}

Result<std::vector<PrinterEntry>> ListPrinters(const SpoolerTarget& target) {
  std::vector<PrinterEntry> printers;
  SpoolerError error;
  if (!ListPrintersInto(target, &printers, &error)) return error;
  return printers;
}

Result<std::optional<std::string>> FindDefaultPrinter(
    const SpoolerTarget& target) {
  std::optional<std::string> name;
  SpoolerError error;
  if (!FindDefaultPrinterInto(target, &name, &error)) return error;
  return name;
}

Result<PrinterDetails> DescribePrinter(const SpoolerTarget& target,
                                       const PrinterName& printerName) {
  PrinterDetails details;
  SpoolerError error;
  if (!DescribePrinterInto(target, printerName, &details, &error)) {
    return error;
  }
  return details;
}

}  // namespace brindlecot
