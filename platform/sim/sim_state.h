// Internal to the simulator: the shared state and the prologue every
// simulated function runs.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"

namespace spoolersim::detail {

struct HandleRecord {
  std::wstring printer;
  std::shared_ptr<Job> job;  // the open document, if any
};

struct Fault {
  enum Kind { kFail, kThrow } kind;
  uint64_t atCall;  // the function's call number that fires it
  DWORD code;
};

struct Printer {
  std::wstring name;
  PrinterOptions options;
};

struct PendingPrinter {
  uint64_t atCall;
  Printer printer;
};

// A change to a job that a test scheduled for a later call.
struct PendingJobChange {
  uint64_t atCall;
  DWORD id;
  bool remove;
  DWORD status;
  std::optional<std::wstring> statusText;
};

struct State {
  std::vector<Printer> printers;  // in the order they were added
  std::optional<std::wstring> defaultPrinter;
  std::map<std::string, std::vector<PendingPrinter>> pendingPrinters;
  std::vector<Open> opens;
  std::set<HandleRecord*> handles;  // live handles; survive Reset
  std::vector<std::shared_ptr<Job>> jobs;
  std::map<std::string, uint64_t> callCounts;
  std::map<std::string, std::vector<Fault>> faults;
  std::map<std::string, unsigned> delays;
  std::map<std::string, std::vector<PendingJobChange>> pendingJobChanges;
  std::deque<DWORD> shortWrites;
  std::map<DWORD, std::optional<std::wstring>> messageOverrides;
  std::vector<std::string> calls;
  std::vector<std::string> kernelCalls;
  size_t messageBuffers = 0;
};

// Everything in State is guarded by this mutex; what needs it takes the
// lock as an argument.
std::mutex& Mutex();
using Lock = std::lock_guard<std::mutex>;
State& Shared(const Lock&);

// The printer of that name, or null.
Printer* FindPrinter(const Lock&, const std::wstring& name);
void PutPrinter(const Lock&, const std::wstring& name,
                const PrinterOptions& options);

// The job of that id, or null.
std::shared_ptr<Job> FindJob(const Lock&, DWORD id);
void ApplyJobChange(const Lock&, const PendingJobChange& change);

enum class Api { kSpooler, kKernel };

// Journals the call, sleeps its delay (without the lock), throws an injected
// std::bad_alloc, and returns the injected failure code if one fires.
std::optional<DWORD> Enter(const char* function, Api api);

}  // namespace spoolersim::detail
