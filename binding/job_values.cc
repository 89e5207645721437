/*
 * Builds the JavaScript objects and arrays that describe jobs. JobListValue calls JobValue for
 * each entry, and JobValue uses Words and TextOrNull for its lists and optional texts. A missing
 * text or time becomes null, so a job has the same nine properties whatever its status holds.
 */
#include "binding/job_values.h"

#include <optional>

namespace brindlecot {
namespace {

// Keeps the order; no words give an empty array, not null.
Napi::Array Words(Napi::Env env, const std::vector<std::string>& words) {
  Napi::Array array = Napi::Array::New(env, words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    array.Set(static_cast<uint32_t>(i), Napi::String::New(env, words[i]));
  }
  return array;
}

// Only an absent text becomes null; one that is present but empty stays an empty string.
Napi::Value TextOrNull(Napi::Env env, const std::optional<std::string>& text) {
  if (!text) return env.Null();
  return Napi::String::New(env, *text);
}

}  // namespace

Napi::Object SubmittedJobValue(Napi::Env env, const std::string& printer,
                               uint32_t id, const std::string& documentName) {
  Napi::Object job = Napi::Object::New(env);
  job.Set("printer", Napi::String::New(env, printer));
  job.Set("id", Napi::Number::New(env, id));
  job.Set("documentName", Napi::String::New(env, documentName));
  return job;
}

Napi::Object JobValue(Napi::Env env, const std::string& printer,
                      const JobStatus& status) {
  Napi::Object job = Napi::Object::New(env);
  job.Set("id", Napi::Number::New(env, status.id));
  job.Set("printer", Napi::String::New(env, printer));
  job.Set("documentName", TextOrNull(env, status.documentName));
  job.Set("state", Napi::String::New(env, JobStateWord(status.state)));
  // Derived from the same state as the word above, so the two cannot disagree.
  job.Set("done", Napi::Boolean::New(env, IsDone(status.state)));
  job.Set("reasons", Words(env, status.reasons));
  job.Set("printerStatus", Words(env, status.printerStatus));
  job.Set("message", TextOrNull(env, status.message));
  // A Date counts milliseconds from the start of 1970 as a double: 1000 is one second past it.
  job.Set("completedAt",
          status.completedAt
              ? Napi::Value(Napi::Date::New(
                    env, static_cast<double>(*status.completedAt)))
              : env.Null());
  return job;
}

Napi::Value JobListValue(Napi::Env env, const std::string& printer,
                         const std::vector<JobStatus>& jobs) {
  Napi::Array array = Napi::Array::New(env, jobs.size());
  for (size_t i = 0; i < jobs.size(); ++i) {
    array.Set(static_cast<uint32_t>(i), JobValue(env, printer, jobs[i]));
  }
  return array;
}

}  // namespace brindlecot
