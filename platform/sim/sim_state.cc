/*
 * Holds the process-wide simulator state, finds and changes printers and jobs in it, and runs the
 * steps that open a simulated call. Callers lock Mutex and pass that lock to the helpers, which
 * reach the state through Shared. Enter locks the mutex itself, so its caller must not hold it. It
 * applies what a test scheduled for that call number, may wait at a gate, and only then sleeps,
 * throws or returns a failure code.
 */
#include "platform/sim/sim_state.h"

#include <winspool.h>

#include "platform/sim/notify_state.h"

#include <chrono>
#include <cwctype>
#include <new>
#include <stdexcept>
#include <thread>

namespace spoolersim::detail {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

// The lock argument only shows that the caller has one; nothing here checks that it is held.
State& Shared(const Lock&) {
  static State* state = new State();  // never destroyed: jobs may outlive main
  return *state;
}

std::condition_variable& GateChanged() {
  static std::condition_variable changed;
  return changed;
}

Printer* FindPrinter(const Lock& lock, const std::wstring& name) {
  for (Printer& printer : Shared(lock).printers) {
    if (printer.name == name) return &printer;
  }
  return nullptr;
}

namespace {

// Windows compares machine names without regard to case.
bool SameServer(const std::wstring& a, const std::wstring& b) {
  // Equal lengths keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

}  // namespace

// The result points into the server list, so use it only under the same lock and before that list
// changes.
const std::wstring* FindServer(const Lock& lock, const std::wstring& name) {
  const std::wstring bare = name.rfind(L"\\\\", 0) == 0 ? name.substr(2) : name;
  for (const std::wstring& server : Shared(lock).servers) {
    if (SameServer(server, bare)) return &server;
  }
  return nullptr;
}

// Tries the exact name, then retries once with the server spelled as stored: with server "prn",
// \\PRN\Lab becomes \\prn\Lab. The printer part must match in case.
Printer* ResolvePrinter(const Lock& lock, const std::wstring& name) {
  if (Printer* exact = FindPrinter(lock, name)) {
    // Another machine shares only what it marks shared.
    bool reachable =
        exact->options.server.empty() ||
        (exact->options.attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
    return reachable ? exact : nullptr;
  }
  if (name.rfind(L"\\\\", 0) != 0) return nullptr;
  size_t slash = name.find(L'\\', 2);
  if (slash == std::wstring::npos) return nullptr;
  const std::wstring* server = FindServer(lock, name.substr(2, slash - 2));
  if (server == nullptr) return nullptr;
  std::wstring canonical = L"\\\\" + *server + name.substr(slash);
  // An unchanged name has already failed the exact lookup, so stopping here ends the recursion.
  return canonical == name ? nullptr : ResolvePrinter(lock, canonical);
}

void PutPrinter(const Lock& lock, const std::wstring& name,
                const PrinterOptions& options) {
  std::wstring fullName = name;
  PrinterOptions kept = options;
  if (!options.server.empty()) {
    const std::wstring* server = FindServer(lock, options.server);
    if (server == nullptr) {
      throw std::invalid_argument(
          "the simulator has no server " +
          std::string(options.server.begin(), options.server.end()));
    }
    // Keep the stored spelling: EnumPrintersW compares it exactly, and NameOnServer relies on its
    // length.
    kept.server = *server;
    fullName = L"\\\\" + *server + L"\\" + name;
  }
  if (Printer* known = FindPrinter(lock, fullName)) {
    known->options = kept;
    NotifyPrinter(lock, *known, PRINTER_CHANGE_SET_PRINTER);
  } else {
    // Growing the vector can move every Printer, so earlier pointers from FindPrinter may dangle.
    Shared(lock).printers.push_back(Printer{fullName, kept});
    NotifyPrinter(lock, Shared(lock).printers.back(),
                  PRINTER_CHANGE_ADD_PRINTER);
  }
}

std::wstring NameOnServer(const Printer& printer) {
  const std::wstring& server = printer.options.server;
  // The 3 covers two leading backslashes and the one after the server: \\prn\Lab drops 3 + 3
  // characters and leaves Lab.
  return server.empty() ? printer.name : printer.name.substr(server.size() + 3);
}

std::shared_ptr<Job> FindJob(const Lock& lock, DWORD id) {
  const auto& jobs = Shared(lock).jobs;
  // Ids are positions plus one, so jobs must stay in the vector even after they leave the queue.
  if (id == 0 || id > jobs.size()) return nullptr;
  return jobs[id - 1];
}

void ApplyJobChange(const Lock& lock, const PendingJobChange& change) {
  std::shared_ptr<Job> job = FindJob(lock, change.id);
  if (!job) return;
  if (change.remove) {
    if (job->queued) NotifyJob(lock, *job, PRINTER_CHANGE_DELETE_JOB);
    job->queued = false;
  } else {
    job->status = change.status;
    job->statusText = change.statusText;
    // A job out of the queue still takes the new status, but no handle is told.
    if (job->queued) NotifyJob(lock, *job, PRINTER_CHANGE_SET_JOB);
  }
}

std::optional<DWORD> Enter(const char* function, Api api) {
  unsigned delayMs = 0;
  std::optional<Fault> fired;
  {
    Lock lock(Mutex());
    State& state = Shared(lock);
    (api == Api::kSpooler ? state.calls : state.kernelCalls)
        .push_back(function);
    uint64_t call = ++state.callCounts[function];
    auto pending = state.faults.find(function);
    if (pending != state.faults.end()) {
      auto& list = pending->second;
      for (auto it = list.begin(); it != list.end(); ++it) {
        // A fault with atCall 3 and lastCall 4 fires on calls 3 and 4 and is erased on 4. The
        // first match wins.
        if (it->atCall <= call && call <= it->lastCall) {
          fired = *it;
          if (call == it->lastCall) list.erase(it);
          break;
        }
      }
    }
    auto arriving = state.pendingPrinters.find(function);
    if (arriving != state.pendingPrinters.end()) {
      auto& list = arriving->second;
      for (auto it = list.begin(); it != list.end();) {
        if (it->atCall == call) {
          PutPrinter(lock, it->printer.name, it->printer.options);
          it = list.erase(it);
        } else {
          ++it;
        }
      }
    }
    auto changing = state.pendingJobChanges.find(function);
    if (changing != state.pendingJobChanges.end()) {
      auto& list = changing->second;
      for (auto it = list.begin(); it != list.end();) {
        if (it->atCall == call) {
          ApplyJobChange(lock, *it);
          it = list.erase(it);
        } else {
          ++it;
        }
      }
    }
    auto delay = state.delays.find(function);
    if (delay != state.delays.end()) delayMs = delay->second;
    auto block = state.blocks.find(function);
    // An empty optional also compares unequal to 0, so a block without a count stops every call.
    if (block != state.blocks.end() && block->second.remaining != 0u) {
      if (block->second.remaining) --*block->second.remaining;
      // This copy keeps the gate alive if the block is dropped during the wait.
      std::shared_ptr<Gate> gate = block->second.gate;
      ++gate->inside;
      GateChanged().notify_all();
      // Waiting releases the mutex, so references into the state may be stale afterwards; only the
      // gate is used from here.
      GateChanged().wait(lock, [&] { return gate->open; });
      --gate->inside;
    }
  }
  if (delayMs != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
  if (!fired) return std::nullopt;
  if (fired->kind == Fault::kThrow) throw std::bad_alloc();
  return fired->code;
}

}  // namespace spoolersim::detail
