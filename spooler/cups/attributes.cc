/*
 * Turns the attributes of an IPP answer into plain structs for queues and jobs. QueuesOf and
 * JobsOf let GroupsOf walk the answer, and it calls a reader here once for each named attribute of
 * a matching group. The reader picks a field by the attribute's name and fills it through the
 * string helpers or libcups' getters. An attribute that is absent leaves its field at the default,
 * and one with an unknown name is passed over. No state is kept between calls.
 */
#include "spooler/cups/attributes.h"

#include <cstring>

namespace brindlecot {
namespace {

// Neither name may be null; GroupsOf skips nameless attributes before it calls a reader.
bool Is(const char* name, const char* wanted) {
  return std::strcmp(name, wanted) == 0;
}

void ReadQueueAttribute(const Libcups& cups, const char* name,
                        ipp_attribute_t* attribute, QueueAnswer* queue) {
  // The state attributes go to the shared reader first; its false means the name is not one of
  // them and the search goes on below.
  if (ReadQueueState(cups, name, attribute, &queue->state)) return;
  if (Is(name, "printer-name")) {
    queue->name = StringOf(cups, attribute);
  } else if (Is(name, "printer-type")) {
    queue->type = cups.ippGetInteger(attribute, 0);
  } else if (Is(name, "printer-make-and-model")) {
    queue->makeAndModel = StringOf(cups, attribute);
  } else if (Is(name, "device-uri")) {
    queue->deviceUri = StringOf(cups, attribute);
  } else if (Is(name, "queued-job-count")) {
    queue->jobs = cups.ippGetInteger(attribute, 0);
  } else if (Is(name, "document-format-supported")) {
    queue->formats = DocumentFormats(cups, attribute);
  }
}

}  // namespace

bool ReadJobAttribute(const Libcups& cups, const char* name,
                      ipp_attribute_t* attribute, JobAttributes* job) {
  if (Is(name, "job-id")) {
    job->id = cups.ippGetInteger(attribute, 0);
  } else if (Is(name, "job-state")) {
    job->state = cups.ippGetInteger(attribute, 0);
  } else if (Is(name, "job-state-reasons")) {
    job->stateReasons = StringsOf(cups, attribute);
  } else if (Is(name, "job-name")) {
    const char* value = cups.ippGetString(attribute, 0, nullptr);
    // A missing value leaves job->name as it was, while the other text fields become empty.
    if (value != nullptr) job->name = value;
  } else if (Is(name, "job-printer-uri")) {
    job->printerUri = StringOf(cups, attribute);
  } else if (Is(name, "job-printer-state-reasons")) {
    job->printerReasons = StringsOf(cups, attribute);
  } else if (Is(name, "job-printer-state-message")) {
    job->printerMessage = StringOf(cups, attribute);
  } else if (Is(name, "job-state-message")) {
    job->stateMessage = StringOf(cups, attribute);
  } else if (Is(name, "time-at-completed")) {
    // cupsd counts from 1970; an IPP printer from its own start, which only
    // the date form below places in time.
    if (job->completedAt == 0) {
      job->completedAt = cups.ippGetInteger(attribute, 0);  // 0: no-value
    }
  } else if (Is(name, "date-time-at-completed")) {
    // The date replaces the integer form if that came first, and the zero test above keeps the
    // integer from replacing it if it comes later, so the order in the answer does not matter. A
    // value without the date tag changes nothing.
    if (cups.ippGetValueTag(attribute) == IPP_TAG_DATE) {
      job->completedAt =
          static_cast<int>(cups.ippDateToTime(cups.ippGetDate(attribute, 0)));
    }
  } else {
    // GroupsOf ignores this result, so an unknown attribute does not stop the rest of the job from
    // being read.
    return false;
  }
  return true;
}

// Keep this in step with the branches of ReadJobAttribute: a name listed here without a branch
// there would be dropped when it is read.
const std::initializer_list<const char*> kJobAttributes = {
    "job-id",
    "job-state",
    "job-state-reasons",
    "job-name",
    "job-printer-uri",
    "job-printer-state-reasons",
    "job-printer-state-message",
    "job-state-message",
    "time-at-completed",
    "date-time-at-completed",
};

std::string StringOf(const Libcups& cups, ipp_attribute_t* attribute,
                     int element) {
  const char* value = cups.ippGetString(attribute, element, nullptr);
  // A null must not reach the std::string constructor, so it becomes empty; a caller cannot tell
  // it from a value that is really empty.
  return value != nullptr ? value : "";
}

// A value without text is kept as an empty string, so positions and count match the attribute's.
std::vector<std::string> StringsOf(const Libcups& cups,
                                   ipp_attribute_t* attribute) {
  std::vector<std::string> values;
  int count = cups.ippGetCount(attribute);
  values.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    values.push_back(StringOf(cups, attribute, i));
  return values;
}

// A false return leaves *queue untouched, which lets a caller try its own names next, as
// ReadQueueAttribute does.
bool ReadQueueState(const Libcups& cups, const char* name,
                    ipp_attribute_t* attribute, QueueState* queue) {
  if (Is(name, "printer-state")) {
    queue->state = cups.ippGetInteger(attribute, 0);
  } else if (Is(name, "printer-state-reasons")) {
    queue->reasons = StringsOf(cups, attribute);
  } else if (Is(name, "printer-is-accepting-jobs")) {
    queue->accepting = cups.ippGetBoolean(attribute, 0) != 0;
  } else if (Is(name, "printer-state-message")) {
    queue->message = StringOf(cups, attribute);
  } else {
    return false;
  }
  return true;
}

// A printer shows up only if its group holds a named attribute, since that is what makes GroupsOf
// add an entry.
std::vector<QueueAnswer> QueuesOf(const Libcups& cups, ipp_t* response) {
  return GroupsOf<QueueAnswer>(cups, response, IPP_TAG_PRINTER,
                               ReadQueueAttribute);
}

std::vector<JobAttributes> JobsOf(const Libcups& cups, ipp_t* response) {
  return GroupsOf<JobAttributes>(cups, response, IPP_TAG_JOB, ReadJobAttribute);
}

std::vector<std::string> DocumentFormats(const Libcups& cups,
                                         ipp_attribute_t* supported) {
  std::vector<std::string> formats;
  for (int i = 0; i < cups.ippGetCount(supported); ++i) {
    const char* format = cups.ippGetString(supported, i, nullptr);
    // Empty and missing values are dropped, unlike in StringsOf, so an index here need not match
    // the attribute's own.
    if (format != nullptr && *format != '\0') formats.emplace_back(format);
  }
  return formats;
}

}  // namespace brindlecot
