// Reading IPP answers, for every caller: an attribute's strings, the groups
// of an answer, a queue's state, a job's attributes and the formats a
// printer takes.
#pragma once

#include <string>
#include <vector>

#include "spooler/cups/job_status.h"
#include "spooler/cups/libcups.h"

namespace brindlecot {

// The value `element` of `attribute`; empty when it has none.
std::string StringOf(const Libcups& cups, ipp_attribute_t* attribute,
                     int element = 0);
// Every value of `attribute`, in its order.
std::vector<std::string> StringsOf(const Libcups& cups,
                                   ipp_attribute_t* attribute);

// Each group of `response` tagged `group` (a job of Get-Jobs, a printer of
// CUPS-Get-Printers), in its order, as a T that `read(cups, name, attribute,
// &t)` fills from each of the group's named attributes.
template <typename T, typename Read>
std::vector<T> GroupsOf(const Libcups& cups, ipp_t* response, ipp_tag_t group,
                        Read read) {
  std::vector<T> groups;
  bool inGroup = false;
  for (ipp_attribute_t* attribute = cups.ippFirstAttribute(response);
       attribute != nullptr; attribute = cups.ippNextAttribute(response)) {
    const char* name = cups.ippGetName(attribute);
    // A separator (no name) or another group ends the group.
    if (name == nullptr || cups.ippGetGroupTag(attribute) != group) {
      inGroup = false;
      continue;
    }
    if (!inGroup) groups.emplace_back();
    inGroup = true;
    read(cups, name, attribute, &groups.back());
  }
  return groups;
}

// What a queue says of its state.
struct QueueState {
  int state = IPP_PSTATE_IDLE;       // printer-state
  std::vector<std::string> reasons;  // printer-state-reasons
  bool accepting = true;             // printer-is-accepting-jobs
  std::string message;               // printer-state-message
};
// Reads `attribute` into *queue when it is one of those; false otherwise.
bool ReadQueueState(const Libcups& cups, const char* name,
                    ipp_attribute_t* attribute, QueueState* queue);

// One printer of CUPS-Get-Printers or Get-Printer-Attributes.
struct QueueAnswer {
  std::string name;  // printer-name (a URI's printer: whatever it says)
  int type = 0;      // printer-type
  QueueState state;
  std::string makeAndModel;          // printer-make-and-model
  std::string deviceUri;             // device-uri
  int jobs = 0;                      // queued-job-count
  std::vector<std::string> formats;  // document-format-supported
};
// Every printer of an answer, in its order.
std::vector<QueueAnswer> QueuesOf(const Libcups& cups, ipp_t* response);

// The attributes a job is asked for, and read here.
extern const std::initializer_list<const char*> kJobAttributes;
// Reads `attribute` into *job when it is one of kJobAttributes; false
// otherwise.
bool ReadJobAttribute(const Libcups& cups, const char* name,
                      ipp_attribute_t* attribute, JobAttributes* job);
// Every job of an answer (Get-Job-Attributes, Get-Jobs), in its order.
std::vector<JobAttributes> JobsOf(const Libcups& cups, ipp_t* response);

// document-format-supported, in its order.
std::vector<std::string> DocumentFormats(const Libcups& cups,
                                         ipp_attribute_t* supported);

}  // namespace brindlecot
