// Internal to the simulator: the shared state and the prologue every
// simulated function runs.
#pragma once

#include <windows.h>

#include <condition_variable>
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
  // A print server's handle instead of a printer's: L"" this machine's,
  // else the server's name as AddServer keeps it.
  std::optional<std::wstring> server;
};

struct Fault {
  enum Kind { kFail, kThrow } kind;
  uint64_t atCall;    // the function's call number that fires it first
  uint64_t lastCall;  // and last
  DWORD code;
};

struct Printer {
  std::wstring name;  // as OpenPrinterW takes it: \\server\name on a server
  PrinterOptions options;
};

// Where the calls that a test stopped in one function wait. Each stopped
// thread holds it, so a reset that drops the state leaves it valid.
struct Gate {
  bool open = false;
  unsigned inside = 0;  // threads waiting at it now
};

struct Block {
  std::optional<unsigned> remaining;  // nullopt: every call
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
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
  std::vector<Printer> printers;      // in the order they were added
  std::vector<std::wstring> servers;  // without the leading backslashes
  std::optional<std::wstring> defaultPrinter;
  std::map<std::string, std::vector<PendingPrinter>> pendingPrinters;
  std::vector<Open> opens;
  std::set<HandleRecord*> handles;  // live handles; survive Reset
  std::vector<std::shared_ptr<Job>> jobs;
  std::map<std::string, uint64_t> callCounts;
  std::map<std::string, std::vector<Fault>> faults;
  std::map<std::string, unsigned> delays;
  std::map<std::string, Block> blocks;
  std::map<std::string, std::vector<PendingJobChange>> pendingJobChanges;
  std::deque<DWORD> shortWrites;
  std::map<DWORD, std::optional<std::wstring>> messageOverrides;
  std::vector<std::string> calls;
  std::vector<std::string> kernelCalls;
  size_t messageBuffers = 0;
  bool discardNextNotification = false;  // see DiscardNext
};

// Everything in State is guarded by this mutex; what needs it takes the
// lock as an argument.
std::mutex& Mutex();
using Lock = std::unique_lock<std::mutex>;
State& Shared(const Lock&);
// Signalled whenever a stopped call arrives at its gate or a gate opens.
std::condition_variable& GateChanged();

// The printer of exactly that name (\\server\name for a server's), or null.
Printer* FindPrinter(const Lock&, const std::wstring& name);
// The printer that OpenPrinterW finds by `name`: a local one by its name, a
// server's shared one by \\server\name, the server's name in any case.
Printer* ResolvePrinter(const Lock&, const std::wstring& name);
// The added server of that name (any case, with or without the leading
// backslashes), or null.
const std::wstring* FindServer(const Lock&, const std::wstring& name);
// Throws std::invalid_argument for a server not added.
void PutPrinter(const Lock&, const std::wstring& name,
                const PrinterOptions& options);
// A printer's name as its own server knows it: without \\server\.
std::wstring NameOnServer(const Printer& printer);

// The job of that id, or null.
std::shared_ptr<Job> FindJob(const Lock&, DWORD id);
void ApplyJobChange(const Lock&, const PendingJobChange& change);

enum class Api { kSpooler, kKernel };

// Journals the call, sleeps its delay (without the lock), throws an injected
// std::bad_alloc, and returns the injected failure code if one fires.
std::optional<DWORD> Enter(const char* function, Api api);

}  // namespace spoolersim::detail
