// The one raw job behind RawDataToPrinter and SubmitRawJob.
#pragma once

#include <cstdint>

#include "spooler/print_job.h"
#include "spooler/spooler_error.h"

namespace brindlecot {

// Sends the bytes as one job named `title` (its title and its document's
// name) on a connection of its own; on true *jobId is CUPS's id for it. A
// job that was created but could not be sent whole is cancelled, so that no
// part of it prints (kJobFailed).
bool SendRawJob(const PrinterName& printerName, const uint8_t* data,
                uint64_t length, const char* title, int* jobId,
                SpoolerError* error);

}  // namespace brindlecot
