#include "spooler/cups/requests.h"

#include <vector>

#include "spooler/cups/errors.h"

namespace brindlecot {
namespace {

// "ipp://localhost:PORT/printers/QUEUE", or the printer's own URI.
std::string PrinterUri(const Connection& connection,
                       const PrinterAddress& printer) {
  if (printer.direct()) return printer.uri;
  char uri[HTTP_MAX_URI];
  connection.cups().httpAssembleURIf(
      HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost",
      connection.target().port, "/printers/%s", printer.queue.c_str());
  return uri;
}

}  // namespace

ipp_t* NewRequest(const Connection& connection, ipp_op_t operation) {
  const Libcups& cups = connection.cups();
  ipp_t* request = cups.ippNewRequest(operation);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                    "requesting-user-name", nullptr, cups.cupsUser());
  return request;
}

ipp_t* NewPrinterRequest(const Connection& connection,
                         const PrinterAddress& printer, ipp_op_t operation) {
  const Libcups& cups = connection.cups();
  ipp_t* request = cups.ippNewRequest(operation);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri",
                    nullptr, PrinterUri(connection, printer).c_str());
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME,
                    "requesting-user-name", nullptr, cups.cupsUser());
  return request;
}

void RequestAttributes(const Libcups& cups, ipp_t* request,
                       std::initializer_list<const char*> names) {
  std::vector<const char*> list(names);
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                     "requested-attributes", static_cast<int>(list.size()),
                     nullptr, list.data());
}

std::string JobResource(const Connection& connection,
                        const PrinterAddress& printer) {
  if (printer.direct()) return printer.resource;
  std::string uri = PrinterUri(connection, printer);
  return uri.substr(uri.find('/', std::string("ipp://").size()));
}

Result<OwnedIpp> Ask(Connection& connection, ipp_t* request,
                     std::initializer_list<ipp_status_t> answers) {
  const Libcups& cups = connection.cups();
  ipp_op_t operation = cups.ippGetOperation(request);
  Result<OwnedIpp> answer = connection.Exchange(request, connection.resource());
  if (!answer.ok()) return answer;
  ipp_status_t status = cups.ippGetStatusCode(answer.value().get());
  if (!Failed(status)) return answer;
  for (ipp_status_t expected : answers) {
    if (status == expected) return answer;
  }
  return AnswerFailed(cups, operation, answer.value().get());
}

Result<OwnedIpp> AskPrinter(Connection& connection,
                            const PrinterAddress& printer,
                            std::initializer_list<const char*> names) {
  ipp_t* request =
      NewPrinterRequest(connection, printer, IPP_OP_GET_PRINTER_ATTRIBUTES);
  RequestAttributes(connection.cups(), request, names);
  return Ask(connection, request);
}

}  // namespace brindlecot
