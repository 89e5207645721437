// Internal to the simulator: the shared state and the prologue every
// simulated function runs.
#pragma once

#include <windows.h>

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

struct State {
  std::map<std::wstring, PrinterOptions> printers;
  std::set<HandleRecord*> handles;  // live handles; survive Reset
  std::vector<std::shared_ptr<Job>> jobs;
  std::map<std::string, uint64_t> callCounts;
  std::map<std::string, std::vector<Fault>> faults;
  std::map<std::string, unsigned> delays;
  std::optional<DWORD> shortWrite;
  std::map<DWORD, std::optional<std::wstring>> messageOverrides;
  std::vector<std::string> calls;
  std::vector<std::string> kernelCalls;
  size_t messageBuffers = 0;
};

// Everything in State is guarded by this mutex.
std::mutex& Mutex();
State& Shared();

enum class Api { kSpooler, kKernel };

// Journals the call, sleeps its delay (without the lock), throws an injected
// std::bad_alloc, and returns the injected failure code if one fires.
std::optional<DWORD> Enter(const char* function, Api api);

}  // namespace spoolersim::detail
