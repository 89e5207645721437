#include "spooler/printers.h"

#include <cstdlib>
#include <cstring>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/libcups.h"
#include "spooler/cups/owned.h"
#include "spooler/cups/printer_status.h"
#include "spooler/cups/server_connection.h"

namespace brindlecot {
namespace {

constexpr char kRawFormat[] = CUPS_FORMAT_RAW;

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
bool DefaultName(const Libcups& cups, http_t* http, std::string* name,
                 std::string* errorOut) {
  OwnedDest dest(cups.cupsGetNamedDest(http, nullptr, nullptr),
                 DestFree{&cups});
  if (dest == nullptr) {
    if (cups.cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
      name->clear();
      return true;
    }
    AssignCupsError(cups, errorOut, "cupsGetNamedDest");
    return false;
  }
  *name = dest->name;
  return true;
}

// The number of jobs the queue holds, which the destination does not carry.
bool QueuedJobs(const Libcups& cups, http_t* http, const cups_dest_t& dest,
                uint32_t* jobs, std::string* errorOut) {
  std::string uri = Option(cups, dest, "printer-uri-supported");
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                    nullptr, uri.c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                    "requested-attributes", nullptr, "queued-job-count");
  // cupsDoRequest frees the request.
  OwnedIpp response(cups.cupsDoRequest(http, request, "/"), IppFree{&cups});
  if (response == nullptr || cups.cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    AssignCupsError(cups, errorOut, "cupsDoRequest");
    return false;
  }
  ipp_attribute_t* count = cups.ippFindAttribute(
      response.get(), "queued-job-count", IPP_TAG_INTEGER);
  int value = count != nullptr ? cups.ippGetInteger(count, 0) : 0;
  *jobs = value > 0 ? static_cast<uint32_t>(value) : 0;
  return true;
}

}  // namespace

bool ListPrinters(std::vector<PrinterEntry>* printers, std::string* errorOut) {
  const Libcups* cups = LoadLibcups(errorOut);
  if (cups == nullptr) return false;
  ServerConnection server(*cups);
  if (!server.Open(errorOut)) return false;

  cups_dest_t* dests = nullptr;
  int count = cups->cupsGetDests2(server.get(), &dests);
  if (count < 0) count = 0;
  OwnedDestList owned(dests, DestListFree{cups, count});
  // No queues at all is an answer too: the server says "not found" then.
  if (count == 0 && cups->cupsLastError() > IPP_STATUS_OK_CONFLICTING &&
      cups->cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
    AssignCupsError(*cups, errorOut, "cupsGetDests2");
    return false;
  }

  printers->clear();
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& dest = dests[i];
    // Instances (lpoptions' NAME/INSTANCE) are option sets of one queue.
    if (dest.instance != nullptr) continue;
    PrinterEntry entry;
    entry.name = dest.name;
    entry.isDefault = dest.is_default != 0;
    entry.isNetwork = IsRemote(*cups, dest);
    printers->push_back(std::move(entry));
  }
  return true;
}

bool FindDefaultPrinter(std::optional<std::string>* name,
                        std::string* errorOut) {
  const Libcups* cups = LoadLibcups(errorOut);
  if (cups == nullptr) return false;
  ServerConnection server(*cups);
  if (!server.Open(errorOut)) return false;

  std::string found;
  if (!DefaultName(*cups, server.get(), &found, errorOut)) return false;
  if (found.empty()) {
    name->reset();
  } else {
    *name = std::move(found);
  }
  return true;
}

bool DescribePrinter(const PrinterName& printerName, PrinterDetails* details,
                     std::string* errorOut) {
  const Libcups* cups = LoadLibcups(errorOut);
  if (cups == nullptr) return false;
  ServerConnection server(*cups);
  if (!server.Open(errorOut)) return false;

  OwnedDest dest = server.NamedDest(printerName, errorOut);
  if (dest == nullptr) return false;
  std::string defaultName;
  uint32_t jobs = 0;
  if (!DefaultName(*cups, server.get(), &defaultName, errorOut) ||
      !QueuedJobs(*cups, server.get(), *dest, &jobs, errorOut)) {
    return false;
  }

  PrinterDetails result;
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
  result.jobs = jobs;
  *details = std::move(result);
  return true;
}

}  // namespace brindlecot
