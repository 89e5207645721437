#include <algorithm>

#include "platform/sim/sim_control.h"
#include "platform/sim/sim_state.h"

namespace spoolersim {

using namespace detail;

void Reset() {
  std::lock_guard<std::mutex> lock(Mutex());
  State& state = Shared();
  // Open handles and message buffers stay: a job may still be running on
  // another thread.
  std::set<HandleRecord*> handles = std::move(state.handles);
  size_t messageBuffers = state.messageBuffers;
  state = State();
  state.handles = std::move(handles);
  state.messageBuffers = messageBuffers;
}

void AddPrinter(const std::wstring& name, const PrinterOptions& options) {
  std::lock_guard<std::mutex> lock(Mutex());
  Shared().printers[name] = options;
}

static void AddFault(const std::string& function, Fault::Kind kind, DWORD code,
                     unsigned skip) {
  std::lock_guard<std::mutex> lock(Mutex());
  State& state = Shared();
  uint64_t at = state.callCounts[function] + skip + 1;
  state.faults[function].push_back(Fault{kind, at, code});
}

void FailNext(const std::string& function, DWORD code, unsigned skip) {
  AddFault(function, Fault::kFail, code, skip);
}

void ThrowNext(const std::string& function, unsigned skip) {
  AddFault(function, Fault::kThrow, 0, skip);
}

void ShortWrite(DWORD count) {
  std::lock_guard<std::mutex> lock(Mutex());
  Shared().shortWrite = count;
}

void Delay(const std::string& function, unsigned ms) {
  std::lock_guard<std::mutex> lock(Mutex());
  if (ms == 0) {
    Shared().delays.erase(function);
  } else {
    Shared().delays[function] = ms;
  }
}

void SetMessage(DWORD code, std::optional<std::wstring> text) {
  std::lock_guard<std::mutex> lock(Mutex());
  Shared().messageOverrides[code] = std::move(text);
}

std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Shared().calls;
}

std::vector<std::string> KernelCalls() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Shared().kernelCalls;
}

std::vector<Job> Jobs() {
  std::lock_guard<std::mutex> lock(Mutex());
  std::vector<Job> jobs;
  for (const auto& job : Shared().jobs) jobs.push_back(*job);
  return jobs;
}

size_t OpenHandles() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Shared().handles.size();
}

size_t OpenMessageBuffers() {
  std::lock_guard<std::mutex> lock(Mutex());
  return Shared().messageBuffers;
}

}  // namespace spoolersim
