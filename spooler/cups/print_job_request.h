// One Print-Job carrying the whole document to the session's printer, a
// queue of the server or an IPP printer of its own URI. The printer makes
// the job only once it has the whole document, so a job cut off on the way
// leaves nothing behind.
#pragma once

#include <cstdint>
#include <string>

#include "spooler/cups/session.h"
#include "spooler/jobs.h"

namespace brindlecot {

// Sends the document in `format`; on true *jobId is the printer's id for
// the job. A failure before the answer means the printer made no job; no
// answer after the whole document was sent is kTimeout (it may have). A
// format the printer refuses is kFormatUnsupported, naming those it takes.
bool SendPrintJob(const Session& session, const uint8_t* data, uint64_t length,
                  const std::string& title, const std::string& format,
                  uint32_t* jobId, SpoolerError* error);

}  // namespace brindlecot
