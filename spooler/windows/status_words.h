// What the spooler's status bits say, in the words and states script sees,
// for printers (PRINTER_STATUS_*) and jobs (JOB_STATUS_*) alike.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <string>
#include <vector>

#include "spooler/jobs.h"

namespace brindlecot {

// One word per PRINTER_STATUS_* bit set in `status`, in bit order: the
// constant's name after the prefix, in lower case with hyphens
// ("paper-out"). A printer set to work offline reads as "offline", once.
std::vector<std::string> PrinterStatusWords(DWORD status, DWORD attributes);

// One word per JOB_STATUS_* bit set, in bit order, named the same way; the
// blocked device queue reads "blocked".
std::vector<std::string> JobStatusWords(DWORD status);

// A printed job is completed even while the spooler deletes it; a job being
// deleted is canceled; one in error, offline, out of paper, waiting for the
// user or blocked is stopped; a paused one held; one spooling or printing is
// processing; no such bit: pending.
JobState JobStateOf(DWORD status);

// Processing only because its document is still being written
// (JOB_STATUS_SPOOLING without JOB_STATUS_PRINTING): once it is whole, such
// a job is pending until the printer takes it.
bool IsOnlySpooling(DWORD status);

// A job as JOB_INFO_2W has it (no printer status: that is the printer's).
JobStatus JobStatusOf(const JOB_INFO_2W& info);

}  // namespace brindlecot
