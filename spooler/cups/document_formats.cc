/*
 * Reads the media types a printer lists, matches one against them and words the refusal of a
 * format. AssignFormatRefusal records the failed call's text first, asks the printer only when it
 * was given no list, and leaves the end of the message to AppendFormats.
 */
#include "spooler/cups/document_formats.h"

#include <strings.h>

#include "spooler/cups/cups_error.h"
#include "spooler/cups/session.h"

namespace brindlecot {

std::vector<std::string> DocumentFormats(const Libcups& cups,
                                         ipp_attribute_t* supported) {
  std::vector<std::string> formats;
  // An attribute the answer lacks is null and counts 0 values, so the result is an empty list.
  for (int i = 0; i < cups.ippGetCount(supported); ++i) {
    const char* format = cups.ippGetString(supported, i, nullptr);
    if (format != nullptr && *format != '\0') formats.emplace_back(format);
  }
  return formats;
}

std::vector<std::string> DocumentFormats(const Libcups& cups, ipp_t* response) {
  return DocumentFormats(
      cups, cups.ippFindAttribute(response, "document-format-supported",
                                  IPP_TAG_MIMETYPE));
}

bool Takes(const std::vector<std::string>& formats, const std::string& format) {
  for (const std::string& taken : formats) {
    if (strcasecmp(taken.c_str(), format.c_str()) == 0) return true;
  }
  return false;
}

void AssignFormatRefusal(const Session& session, const char* function,
                         std::vector<std::string> formats,
                         SpoolerError* error) {
  const Libcups& cups = session.cups();
  // This must precede the request below, which replaces the last error the text is read from.
  AssignCupsError(cups, &error->message, function);
  error->code = ErrorCode::kFormatUnsupported;
  if (formats.empty()) {
    static const char* const kAttributes[] = {"document-format-supported"};
    ipp_t* request = session.PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD,
                       "requested-attributes", 1, nullptr, kAttributes);
    // A failure of this second request is dropped: the refusal keeps its text and code and only
    // lacks the list.
    SpoolerError ignored;
    OwnedIpp response = session.Ask(request, &ignored);
    if (response != nullptr) formats = DocumentFormats(cups, response.get());
  }
  AppendFormats(formats, &error->message);
}

void AppendFormats(const std::vector<std::string>& formats,
                   std::string* message) {
  if (formats.empty()) return;
  std::string list;
  for (const std::string& format : formats) {
    // Formats "a" and "b" give "a, b".
    list += (list.empty() ? "" : ", ") + format;
  }
  *message += " (the printer takes " + list + ")";
}

}  // namespace brindlecot
