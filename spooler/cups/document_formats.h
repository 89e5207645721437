// The formats a printer takes (document-format-supported), as GetPrinterInfo
// reports them and as a refused format's text names them.
#pragma once

#include <string>
#include <vector>

#include "spooler/cups/libcups.h"
#include "spooler/spooler_error.h"

namespace brindlecot {

class Session;

// document-format-supported of an answer, in its order.
std::vector<std::string> DocumentFormats(const Libcups& cups,
                                         ipp_attribute_t* supported);
std::vector<std::string> DocumentFormats(const Libcups& cups, ipp_t* response);

// Whether `formats` names `format` (media types ignore case).
bool Takes(const std::vector<std::string>& formats, const std::string& format);

// " (the printer takes a, b, c)" after *message; nothing for no formats.
void AppendFormats(const std::vector<std::string>& formats,
                   std::string* message);

// *error becomes kFormatUnsupported: the failed call's text, then the
// formats the session's printer takes, as `formats` lists them or, when
// empty, as the printer answers once more when asked (a failure's path
// only). Call it right after the call that failed.
void AssignFormatRefusal(const Session& session, const char* function,
                         std::vector<std::string> formats, SpoolerError* error);

}  // namespace brindlecot
