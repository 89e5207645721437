// The seam's watching half: a spooler's printers and jobs followed on a
// thread of the watch's own, never one of the host's pool. What a watch
// sees goes to its sink as observations: the state of a printer or a job
// as the spooler reports it now. Past a full read an engine leaves out what
// says the same as it told before; which changes are events script decides,
// the same way for every spooler.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spooler/jobs.h"
#include "spooler/print_job.h"
#include "spooler/result.h"
#include "spooler/spooler_target.h"

namespace brindlecot {

// How a watch learns of changes.
enum class WatchMode {
  kNotify,        // the spooler pushes them (Windows change notifications)
  kSubscription,  // a subscription asked at each interval (cupsd)
  kLongPoll,      // a subscription whose server holds the ask open (PAPPL)
  kPolling,       // the printers and jobs read again at each interval
};

// "notify", "subscription", "long-poll", "polling".
const char* WatchModeWord(WatchMode mode);

struct WatchRequest {
  // The printers to watch, as the script named them (UTF-8) and in the
  // spooler's form; none: every printer, those added later included.
  std::optional<std::vector<std::string>> names;
  std::vector<PrinterName> printers;  // parallel to *names
  bool jobs = true;                   // jobs too, not only printers
  uint32_t intervalMs = 1000;         // where the spooler must be asked
};

// One printer's state, in GetPrinterInfo's words.
struct PrinterState {
  std::string name;  // as the script named it, or the spooler's name
  std::vector<std::string> status;
  std::optional<std::string> message;
  uint32_t jobs = 0;
};

// Whether two reads of a printer, or of a job, say the same: an engine hands
// on a read only where it differs from the one it handed on before.
inline bool SameState(const PrinterState& a, const PrinterState& b) {
  return a.name == b.name && a.status == b.status && a.message == b.message &&
         a.jobs == b.jobs;
}
inline bool SameState(const JobStatus& a, const JobStatus& b) {
  return a.id == b.id && a.documentName == b.documentName &&
         a.state == b.state && a.reasons == b.reasons &&
         a.printerStatus == b.printerStatus && a.message == b.message &&
         a.completedAt == b.completedAt;
}

struct Observation {
  enum class Kind {
    kPrinter,      // printer: its state now
    kJob,          // printerName, job: a job of a watched printer, now
    kRemoved,      // printerName: a watched printer is gone
    kSnapshot,     // names: the observations since the last snapshot (or
                   // the start) were a full read; these printers exist
    kUnreachable,  // error: the spooler stopped answering
    kReachable,    // it answers again; a snapshot follows
  };
  static Observation Of(Kind kind) {
    Observation observation;
    observation.kind = kind;
    return observation;
  }
  static Observation OfJob(const std::string& printer, JobStatus job) {
    Observation observation = Of(Kind::kJob);
    observation.printerName = printer;
    observation.job = std::move(job);
    return observation;
  }

  Kind kind = Kind::kPrinter;
  PrinterState printer;
  std::string printerName;  // kJob, kRemoved
  JobStatus job;
  std::vector<std::string> names;  // kSnapshot
  SpoolerError error;              // kUnreachable
};

// Where a watch's observations go. Called on a thread of the watch's own
// (on CUPS one for each server or printer URI it asks, shared with other
// watches that ask the same), one call at a time, in order, never after the
// watch's destructor has returned.
class WatchSink {
 public:
  virtual ~WatchSink() = default;
  virtual void Observe(std::vector<Observation> batch) = 0;
  // The mode changed after the start (a fallback to polling, say); called
  // before the first observation made in the new mode.
  virtual void ModeChanged(WatchMode mode) = 0;
};

// A running watch. Destroying it stops its thread promptly (a wait is
// interrupted, and a request in flight where the spooler lets it be: a
// Windows spooler call cannot be, and the destructor waits for it) and
// frees what it holds, a server's subscription included. Destroy it on the
// script thread.
class PrinterWatch {
 public:
  virtual ~PrinterWatch() = default;
  // The mode now, from any thread: the one chosen at the start until the
  // watch learns otherwise (that a spooler sends no notifications is known
  // only once it answers), then what ModeChanged said.
  virtual WatchMode mode() const = 0;
};

// Starts a watch whose first observations are a full read ending with a
// snapshot. Fails only for what cannot change by retrying (the spooler's
// library missing, a printer name it cannot take); an unreachable spooler
// is an observation, retried with a growing pause until the watch ends.
Result<std::unique_ptr<PrinterWatch>> StartPrinterWatch(
    const SpoolerTarget& target, WatchRequest request,
    std::shared_ptr<WatchSink> sink);

}  // namespace brindlecot
