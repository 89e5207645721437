/*
 * Prepares the simulated spooler for a test and reads back what happened in it. The functions that
 * touch the state hold one mutex and reach the state through Shared(lock), so they can run while
 * other threads are inside simulated calls. Faults, late printers and job changes are stored under
 * a function's name with the number of the call they are meant for, so they must be set before
 * that call is made. Blocking goes in steps: BlockCalls, then AwaitBlocked until the threads have
 * stopped, then ReleaseCalls. Readers return copies, which later calls do not change.
 */
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/sim/sim_control.h"
#include "platform/sim/sim_state.h"

namespace spoolersim {

using namespace detail;

void Reset() {
  Lock lock(Mutex());
  State& state = Shared(lock);
  // No test leaves a thread stopped for the next one.
  for (auto& [function, block] : state.blocks) block.gate->open = true;
  // The gates have to be opened before the state is replaced below, since they are reached through
  // its block entries. Woken threads go on once this function gives up the lock.
  GateChanged().notify_all();
  // Open handles and message buffers stay: a job may still be running on
  // another thread.
  std::set<HandleRecord*> handles = std::move(state.handles);
  size_t messageBuffers = state.messageBuffers;
  // Call counts are cleared too, so numbering starts again at 1 and nothing scheduled earlier
  // survives.
  state = State();
  state.handles = std::move(handles);
  state.messageBuffers = messageBuffers;
}

void AddPrinter(const std::wstring& name, const PrinterOptions& options) {
  Lock lock(Mutex());
  PutPrinter(lock, name, options);
}

void AddServer(const std::wstring& name) {
  std::wstring bare = name.rfind(L"\\\\", 0) == 0 ? name.substr(2) : name;
  if (bare.empty() || bare.find(L'\\') != std::wstring::npos) {
    throw std::invalid_argument("a server's name is one word, as in \\\\PS1");
  }
  Lock lock(Mutex());
  if (!FindServer(lock, bare)) Shared(lock).servers.push_back(bare);
}

void SetDefault(std::optional<std::wstring> name) {
  Lock lock(Mutex());
  Shared(lock).defaultPrinter = std::move(name);
}

const std::vector<std::string>& SimulatedCalls() {
  // Built once, from the list of calls itself: the macro turns each entry into its name as a
  // string, so a call added there is accepted here as well.
  static const std::vector<std::string> names = {
#define BRINDLECOT_WIN32_CALL(ret, name, params, args) #name,
#include "platform/sim/win32_calls.inc"
#undef BRINDLECOT_WIN32_CALL
  };
  return names;
}

// A fault for a name nothing calls would never fire, and the test that set
// it would pass without testing anything.
static void RequireSimulated(const std::string& function) {
  const auto& names = SimulatedCalls();
  if (std::find(names.begin(), names.end(), function) == names.end()) {
    throw std::invalid_argument("the simulator has no function " + function);
  }
}

static uint64_t CallNumber(const Lock& lock, const std::string& function,
                           unsigned skip) {
  // With 5 calls counted so far, skip 0 gives 6, the next call, and skip 2 gives 8. A function not
  // called yet gets a count of 0 from operator[].
  return Shared(lock).callCounts[function] + skip + 1;
}

static void AddFault(const std::string& function, Fault::Kind kind, DWORD code,
                     unsigned skip, unsigned count) {
  RequireSimulated(function);
  if (count == 0) throw std::invalid_argument("a fault fires at least once");
  Lock lock(Mutex());
  uint64_t at = CallNumber(lock, function, skip);
  // The range includes both ends: after 5 calls, skip 1 and count 3 cover calls 7 to 9. Each fault
  // is numbered from the present count, so two set in a row with skip 0 start at the same call and
  // do not queue up.
  Shared(lock).faults[function].push_back(
      Fault{kind, at, at + count - 1, code});
}

void FailNext(const std::string& function, DWORD code, unsigned skip,
              unsigned count) {
  AddFault(function, Fault::kFail, code, skip, count);
}

void ThrowNext(const std::string& function, unsigned skip) {
  AddFault(function, Fault::kThrow, 0, skip, 1);
}

void AddPrinterDuring(const std::string& function, const std::wstring& name,
                      const PrinterOptions& options, unsigned skip) {
  RequireSimulated(function);
  Lock lock(Mutex());
  // Checked now, so that the mistake surfaces in the test's own line and not inside a later
  // simulated call.
  if (!options.server.empty() && !FindServer(lock, options.server)) {
    throw std::invalid_argument(
        "the simulator has no server " +
        std::string(options.server.begin(), options.server.end()));
  }
  uint64_t at = CallNumber(lock, function, skip);
  Shared(lock).pendingPrinters[function].push_back(
      PendingPrinter{at, Printer{name, options}});
}

void ShortWrite(DWORD count) {
  Lock lock(Mutex());
  Shared(lock).shortWrites.push_back(count);
}

static void ChangeJob(PendingJobChange change, const std::string& during,
                      unsigned skip) {
  if (!during.empty()) RequireSimulated(during);
  Lock lock(Mutex());
  // The job must exist already, even when the change is to wait for a later call.
  if (!FindJob(lock, change.id)) {
    throw std::invalid_argument("the simulator has no job " +
                                std::to_string(change.id));
  }
  if (during.empty()) {
    ApplyJobChange(lock, change);
    return;
  }
  // Numbered under the same lock that stores the change, so no counted call can slip in between.
  change.atCall = CallNumber(lock, during, skip);
  Shared(lock).pendingJobChanges[during].push_back(std::move(change));
}

void SetJobStatus(DWORD id, DWORD status,
                  std::optional<std::wstring> statusText,
                  const std::string& during, unsigned skip) {
  ChangeJob(PendingJobChange{0, id, false, status, std::move(statusText)},
            during, skip);
}

void RemoveJob(DWORD id, const std::string& during, unsigned skip) {
  ChangeJob(PendingJobChange{0, id, true, 0, std::nullopt}, during, skip);
}

void Delay(const std::string& function, unsigned ms) {
  RequireSimulated(function);
  Lock lock(Mutex());
  if (ms == 0) {
    Shared(lock).delays.erase(function);
  } else {
    Shared(lock).delays[function] = ms;
  }
}

void BlockCalls(const std::string& function, std::optional<unsigned> count) {
  RequireSimulated(function);
  Lock lock(Mutex());
  // An existing entry is reused with its gate, so threads already stopped stay stopped and
  // counted; just the number still to block is replaced.
  Shared(lock).blocks[function].remaining = count;
}

unsigned BlockedCount(const std::string& function) {
  RequireSimulated(function);
  Lock lock(Mutex());
  const auto& blocks = Shared(lock).blocks;
  auto block = blocks.find(function);
  // Zero also follows ReleaseCalls, which removes the entry even if the threads have yet to run
  // on.
  return block == blocks.end() ? 0 : block->second.gate->inside;
}

bool AwaitBlocked(const std::string& function, unsigned count,
                  unsigned timeoutMs) {
  RequireSimulated(function);
  Lock lock(Mutex());
  // Waiting gives up the mutex, which lets the other threads reach the gate. The entry is looked
  // up afresh on each wake because it may have been removed meanwhile.
  return GateChanged().wait_for(
      lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto& blocks = Shared(lock).blocks;
        auto block = blocks.find(function);
        return block != blocks.end() && block->second.gate->inside >= count;
      });
}

void ReleaseCalls(const std::optional<std::string>& function) {
  if (function) RequireSimulated(*function);
  Lock lock(Mutex());
  auto& blocks = Shared(lock).blocks;
  for (auto it = blocks.begin(); it != blocks.end();) {
    if (function && it->first != *function) {
      ++it;
      continue;
    }
    it->second.gate->open = true;
    it = blocks.erase(it);
  }
  GateChanged().notify_all();
}

void SetMessage(DWORD code, std::optional<std::wstring> text) {
  Lock lock(Mutex());
  // An absent text is stored as an entry of its own, which is not the same as having no override
  // for the code.
  Shared(lock).messageOverrides[code] = std::move(text);
}

std::vector<std::string> Calls() {
  Lock lock(Mutex());
  return Shared(lock).calls;
}

std::vector<std::string> KernelCalls() {
  Lock lock(Mutex());
  return Shared(lock).kernelCalls;
}

std::vector<Open> Opens() {
  Lock lock(Mutex());
  return Shared(lock).opens;
}

void ClearJournal() {
  Lock lock(Mutex());
  State& state = Shared(lock);
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  // Call counts are left alone, so faults already set keep their places.
  std::vector<std::string>().swap(state.calls);
  std::vector<std::string>().swap(state.kernelCalls);
  std::vector<Open>().swap(state.opens);
}

std::vector<Job> Jobs() {
  Lock lock(Mutex());
  std::vector<Job> jobs;
  for (const auto& job : Shared(lock).jobs) jobs.push_back(*job);
  return jobs;
}

size_t OpenHandles() {
  Lock lock(Mutex());
  return Shared(lock).handles.size();
}

size_t OpenMessageBuffers() {
  Lock lock(Mutex());
  return Shared(lock).messageBuffers;
}

}  // namespace spoolersim
