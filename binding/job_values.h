// What the job functions hand to script.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "spooler/jobs.h"

namespace brindlecot {

// { printer, id, documentName }
Napi::Object SubmittedJobValue(Napi::Env env, const std::string& printer,
                               uint32_t id, const std::string& documentName);

// { id, printer, documentName, state, done, reasons, printerStatus, message,
//   completedAt }; `printer` is the name the caller gave.
Napi::Object JobValue(Napi::Env env, const std::string& printer,
                      const JobStatus& status);

// [JobValue, ...] in the spooler's order.
Napi::Value JobListValue(Napi::Env env, const std::string& printer,
                         const std::vector<JobStatus>& jobs);

}  // namespace brindlecot
