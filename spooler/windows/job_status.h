// What a Windows job's JOB_STATUS_* bits say, in the job functions' terms.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "spooler/jobs.h"

namespace brindlecot {

// A printed job is completed even while the spooler deletes it; a job being
// deleted is canceled; one in error, offline, out of paper, waiting for the
// user or blocked is stopped; a paused one held; one spooling or printing is
// processing; no such bit: pending.
JobState JobStateOf(DWORD status);

// One word per JOB_STATUS_* bit set, in bit order: the constant's name
// after the prefix, in lower case with hyphens ("paper-out"); the blocked
// device queue reads "blocked".
std::vector<std::string> JobStatusWords(DWORD status);

}  // namespace brindlecot
