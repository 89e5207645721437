#include "spooler/printers.h"

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/document_formats.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_status.h"
#include "spooler/cups/session.h"

namespace brindlecot {
namespace {

constexpr char kRawFormat[] = CUPS_FORMAT_RAW;
constexpr char kUnnamedFormat[] = "application/octet-stream";

std::string Option(const Libcups& cups, const cups_dest_t& dest,
                   const char* name) {
  const char* value = cups.cupsGetOption(name, dest.num_options, dest.options);
  return value != nullptr ? value : "";
}

// A queue of another server, reached through this one.
bool IsRemote(const Libcups& cups, const cups_dest_t& dest) {
  long type =
      std::strtol(Option(cups, dest, "printer-type").c_str(), nullptr, 10);
  return (type & CUPS_PRINTER_REMOTE) != 0;
}

// The default destination by libcups' rules (LPDEST, PRINTER, lpoptions,
// the server's default); an empty name when there is none.
bool DefaultName(const Session& session, std::string* name,
                 SpoolerError* error) {
  const Libcups& cups = session.cups();
  OwnedDest dest(cups.cupsGetNamedDest(session.http(), nullptr, nullptr),
                 DestFree{&cups});
  if (dest == nullptr) {
    if (cups.cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      name->clear();
      return true;
    }
    AssignCupsFailure(cups, error, "cupsGetNamedDest");
    return false;
  }
  *name = dest->name;
  return true;
}

std::string Text(const Libcups& cups, ipp_t* response, const char* name,
                 ipp_tag_t tag) {
  ipp_attribute_t* found = cups.ippFindAttribute(response, name, tag);
  const char* value =
      found != nullptr ? cups.ippGetString(found, 0, nullptr) : nullptr;
  return value != nullptr ? value : "";
}

// What the destination does not carry, from the one request that asks for
// it: the number of jobs the printer holds, its last message (none when
// empty) and the formats it takes.
void ReadQueueState(const Libcups& cups, ipp_t* response,
                    PrinterDetails* details) {
  ipp_attribute_t* count =
      cups.ippFindAttribute(response, "queued-job-count", IPP_TAG_INTEGER);
  int value = count != nullptr ? cups.ippGetInteger(count, 0) : 0;
  details->jobs = value > 0 ? static_cast<uint32_t>(value) : 0;
  std::string said =
      Text(cups, response, "printer-state-message", IPP_TAG_TEXT);
  if (!said.empty()) {
    details->message = std::move(said);
  } else {
    details->message.reset();
  }
  details->documentFormats = DocumentFormats(cups, response);
}

constexpr const char* kQueueAttributes[] = {
    "queued-job-count", "printer-state-message", "document-format-supported"};

bool QueueState(const Session& session, const cups_dest_t& dest,
                PrinterDetails* details, SpoolerError* error) {
  const Libcups& cups = session.cups();
  std::string uri = Option(cups, dest, "printer-uri-supported");
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                    nullptr, uri.c_str());
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", 3, nullptr, kQueueAttributes);
  OwnedIpp response = session.Ask(request, error);
  if (response == nullptr) return false;
  ReadQueueState(cups, response.get(), details);
  return true;
}

// A printer of its own URI, in one Get-Printer-Attributes: it has no
// driver or device of CUPS's, and is nobody's default.
bool DescribeUriPrinter(const Session& session, PrinterDetails* details,
                        SpoolerError* error) {
  static const char* const kAttributes[] = {"printer-state",
                                            "printer-state-reasons",
                                            "printer-is-accepting-jobs",
                                            "printer-make-and-model",
                                            "queued-job-count",
                                            "printer-state-message",
                                            "document-format-supported"};
  const Libcups& cups = session.cups();
  ipp_t* request = session.PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", 7, nullptr, kAttributes);
  OwnedIpp response = session.Ask(request, error);
  if (response == nullptr) return false;
  ipp_t* answer = response.get();
  PrinterDetails result;
  result.name = session.address().uri;
  result.driverName =
      Text(cups, answer, "printer-make-and-model", IPP_TAG_TEXT);
  // What a job without a format is sent as: IPP's "find out yourself".
  result.datatype = kUnnamedFormat;
  result.portName = session.address().uri;
  result.isNetwork = true;
  ipp_attribute_t* state =
      cups.ippFindAttribute(answer, "printer-state", IPP_TAG_ENUM);
  ipp_attribute_t* accepting = cups.ippFindAttribute(
      answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  std::vector<std::string> reasons;
  ipp_attribute_t* said =
      cups.ippFindAttribute(answer, "printer-state-reasons", IPP_TAG_KEYWORD);
  for (int i = 0; i < cups.ippGetCount(said); ++i) {
    const char* reason = cups.ippGetString(said, i, nullptr);
    if (reason != nullptr) reasons.push_back(reason);
  }
  std::string joined;
  for (const std::string& reason : reasons) {
    joined += (joined.empty() ? "" : ",") + reason;
  }
  result.status = StatusWords(
      state != nullptr ? cups.ippGetInteger(state, 0) : IPP_PSTATE_IDLE, joined,
      accepting == nullptr || cups.ippGetBoolean(accepting, 0) != 0);
  ReadQueueState(cups, answer, &result);
  *details = std::move(result);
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
  OwnedIpp response = session.Ask(request, error, {IPP_STATUS_ERROR_NOT_FOUND});
  if (response == nullptr) {
    return cups.cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
  }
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

bool ListPrinters(const SpoolerTarget& target,
                  std::vector<PrinterEntry>* printers, SpoolerError* error) {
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

bool FindDefaultPrinter(const SpoolerTarget& target,
                        std::optional<std::string>* name, SpoolerError* error) {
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

bool DescribePrinter(const SpoolerTarget& target,
                     const PrinterName& printerName, PrinterDetails* details,
                     SpoolerError* error) {
  Session session(target, printerName);
  if (!session.Open(error)) return false;
  if (session.address().direct()) {
    return DescribeUriPrinter(session, details, error);
  }
  const Libcups* cups = &session.cups();

  OwnedDest dest = session.NamedDest(printerName, error);
  if (dest == nullptr) return false;
  std::string defaultName;
  PrinterDetails result;
  if (!DefaultName(session, &defaultName, error) ||
      !QueueState(session, *dest, &result, error)) {
    return false;
  }
  result.name = dest->name;
  result.driverName = Option(*cups, *dest, "printer-make-and-model");
  result.datatype = kRawFormat;  // what every job of this module is sent as
  result.portName = Option(*cups, *dest, "device-uri");
  result.isNetwork = IsRemote(*cups, *dest);
  result.isDefault = defaultName == result.name;
  result.status =
      StatusWords(std::atoi(Option(*cups, *dest, "printer-state").c_str()),
                  Option(*cups, *dest, "printer-state-reasons"),
                  Option(*cups, *dest, "printer-is-accepting-jobs") != "false");
  *details = std::move(result);
  return true;
}

}  // namespace brindlecot
