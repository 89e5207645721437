#include "platform/sim/sim_state.h"

#include <chrono>
#include <new>
#include <thread>

namespace spoolersim::detail {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}

State& Shared(const Lock&) {
  static State* state = new State();  // never destroyed: jobs may outlive main
  return *state;
}

Printer* FindPrinter(const Lock& lock, const std::wstring& name) {
  for (Printer& printer : Shared(lock).printers) {
    if (printer.name == name) return &printer;
  }
  return nullptr;
}

void PutPrinter(const Lock& lock, const std::wstring& name,
                const PrinterOptions& options) {
  if (Printer* known = FindPrinter(lock, name)) {
    known->options = options;
  } else {
    Shared(lock).printers.push_back(Printer{name, options});
  }
}

std::shared_ptr<Job> FindJob(const Lock& lock, DWORD id) {
  const auto& jobs = Shared(lock).jobs;
  if (id == 0 || id > jobs.size()) return nullptr;
  return jobs[id - 1];
}

void ApplyJobChange(const Lock& lock, const PendingJobChange& change) {
  std::shared_ptr<Job> job = FindJob(lock, change.id);
  if (!job) return;
  if (change.remove) {
    job->queued = false;
  } else {
    job->status = change.status;
    job->statusText = change.statusText;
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
        if (it->atCall == call) {
          fired = *it;
          list.erase(it);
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
  }
  if (delayMs != 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  }
  if (!fired) return std::nullopt;
  if (fired->kind == Fault::kThrow) throw std::bad_alloc();
  return fired->code;
}

}  // namespace spoolersim::detail
