/*
 * Counts the calls that hold a pool thread and keeps the rest in a queue, all on the script
 * thread, so no lock is taken. Enter starts a call at once or parks it with a timer and a ticket;
 * Leave gives a slot back and starts waiters from the front. A waiter leaves the queue by one of
 * three ways: StartWaiting, Expire when its timer fires, or Withdraw.
 */
#include "binding/pool_gate.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "binding/script_errors.h"

namespace brindlecot {
namespace {

unsigned PoolSize() {
  const char* value = std::getenv("UV_THREADPOOL_SIZE");
  if (value == nullptr) return 4;
  long asked = std::strtol(value, nullptr, 10);
  // strtol also gives 0 for text with no leading number, so "abc" ends here like "0", while "8x"
  // counts as 8.
  if (asked == 0) return 1;
  // libuv's count is unsigned: a negative one is as many as it allows.
  if (asked < 0 || asked > 1024) return 1024;
  return static_cast<unsigned>(asked);
}

// Napi::Error is caught first because it is itself a std::exception and would otherwise go to the
// second handler.
SpoolerError FailureOfThrown(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const Napi::Error& error) {
    return SpoolerError{ErrorCode::kSpoolerError, error.Message()};
  } catch (const std::exception& e) {
    return FailureOf(e);
  }
}

}  // namespace

// Unset gives 4 / 2 = 2; a pool of 1 gives 1 / 2 = 0, which max lifts to 1 so that calls can still
// run.
unsigned PoolCallLimit() {
  static const unsigned limit = std::max(1u, PoolSize() / 2);
  return limit;
}

std::string NoThreadText(double timeoutMs) {
  char number[32];
  snprintf(number, sizeof number, "%.0f", timeoutMs);
  return std::string("no worker thread came free within ") + number +
         " ms: earlier spooler calls have not returned";
}

uint64_t PoolGate::Enter(Napi::Env env, uint32_t timeoutMs, Start start,
                         Fail fail) {
  // The empty-queue test keeps a new call from overtaking those already waiting.
  if (running_ < limit_ && waiting_.empty()) {
    ++running_;
    try {
      start(env);
    } catch (...) {
      // No thread was taken, so the slot goes back; the caller gets the exception and `fail` is
      // not run.
      --running_;
      throw;
    }
    return 0;
  }
  // Incremented before use, so tickets begin at 1 and 0 stays free to mean "started".
  uint64_t ticket = ++lastTicket_;
  auto timer = std::make_unique<HostTimer>();
  timer->Start(env, timeoutMs, [this, ticket](Napi::Env timerEnv) {
    Expire(timerEnv, ticket);
  });
  waiting_.push_back(Waiter{ticket, std::move(start), std::move(fail),
                            timeoutMs, std::move(timer)});
  return ticket;
}

void PoolGate::Leave(Napi::Env env) {
  if (running_ > 0) --running_;
  StartWaiting(env);
}

void PoolGate::StartWaiting(Napi::Env env) {
  while (running_ < limit_ && !waiting_.empty()) {
    // Moved out and popped before `start` runs, so the queue no longer holds this call if a
    // callback comes back into the gate.
    Waiter next = std::move(waiting_.front());
    waiting_.pop_front();
    next.timer->Cancel(env);
    ++running_;
    std::exception_ptr thrown;
    try {
      next.start(env);
    } catch (...) {
      thrown = std::current_exception();
    }
    // The slot is freed before `fail` runs, and the loop then tries the next waiter: one failed
    // start does not stall the queue.
    if (thrown) {
      --running_;
      next.fail(env, FailureOfThrown(thrown));
    }
  }
}

void PoolGate::Expire(Napi::Env env, uint64_t ticket) {
  auto found =
      std::find_if(waiting_.begin(), waiting_.end(),
                   [ticket](const Waiter& w) { return w.ticket == ticket; });
  if (found == waiting_.end()) return;
  // Taken out of the deque first: erasing would destroy the timer and the `fail` still needed
  // below.
  Waiter expired = std::move(*found);
  waiting_.erase(found);
  expired.timer->Fired();
  expired.fail(
      env, SpoolerError{ErrorCode::kTimeout, NoThreadText(expired.timeoutMs)});
}

void PoolGate::Withdraw(Napi::Env env, uint64_t ticket) {
  auto found =
      std::find_if(waiting_.begin(), waiting_.end(),
                   [ticket](const Waiter& w) { return w.ticket == ticket; });
  if (found == waiting_.end()) return;
  found->timer->Cancel(env);
  waiting_.erase(found);
}

bool PoolGate::Waiting(uint64_t ticket) const {
  return ticket != 0 &&
         std::any_of(waiting_.begin(), waiting_.end(),
                     [ticket](const Waiter& w) { return w.ticket == ticket; });
}

void AttachPoolGate(Napi::Env env) {
  // The environment owns the gate from here and deletes it when it is torn down.
  env.SetInstanceData(new PoolGate(PoolCallLimit()));
}

PoolGate& PoolGateOf(Napi::Env env) { return *env.GetInstanceData<PoolGate>(); }

}  // namespace brindlecot
