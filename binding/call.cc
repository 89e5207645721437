/*
 * Limits how many calls hold pool threads at once and queues the rest on the script thread. A call
 * either takes a slot at once or joins a queue with a ticket and a host timer. It leaves the queue
 * when a slot frees up, when its timer fires or when it is withdrawn. The running count and the
 * queue are plain members without a lock, so they must be touched on the script thread only.
 */
#include "binding/call.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace brindlecot {
namespace {

unsigned PoolSize() {
  const char* value = std::getenv("UV_THREADPOOL_SIZE");
  if (value == nullptr) return 4;
  // Text without a leading number parses as 0 and so counts as one thread.
  long asked = std::strtol(value, nullptr, 10);
  if (asked == 0) return 1;
  // libuv's count is unsigned: a negative one is as many as it allows.
  if (asked < 0 || asked > 1024) return 1024;
  return static_cast<unsigned>(asked);
}

}  // namespace

void HostTimer::Start(Napi::Env env, double delayMs,
                      std::function<void(Napi::Env)> fire) {
  Napi::Object global = env.Global();
  Napi::Value setTimeout = global.Get("setTimeout");
  if (!setTimeout.IsFunction()) {
    throw CallFailure(SpoolerError{ErrorCode::kSpoolerError,
                                   "the host has no setTimeout to wait with"});
  }
  Napi::Function callback = Napi::Function::New(
      env, [fire = std::move(fire)](const Napi::CallbackInfo& info) {
        fire(info.Env());
      });
  Napi::Value handle = setTimeout.As<Napi::Function>().Call(
      global, {callback, Napi::Number::New(env, delayMs)});
  if (handle.IsObject() || handle.IsFunction()) {
    handleObject_ = Napi::Persistent(handle);
  } else if (handle.IsNumber()) {
    handleNumber_ = handle.As<Napi::Number>().DoubleValue();
  }
}

void HostTimer::Cancel(Napi::Env env) {
  if (handleObject_.IsEmpty() && !handleNumber_) return;
  try {
    Napi::Object global = env.Global();
    Napi::Value clearTimeout = global.Get("clearTimeout");
    if (clearTimeout.IsFunction()) {
      Napi::Value handle = handleObject_.IsEmpty()
                               ? Napi::Number::New(env, *handleNumber_)
                               : handleObject_.Value();
      clearTimeout.As<Napi::Function>().Call(global, {handle});
    }
  } catch (const Napi::Error&) {
    // A host that cannot withdraw it lets it fire; its owner ignores it then.
  }
  // Reached even when clearTimeout threw, so a second Cancel finds no handle and returns at once.
  Fired();
}

void HostTimer::Fired() {
  handleObject_.Reset();
  handleNumber_.reset();
}

unsigned PoolCallLimit() {
  // With the variable unset this is 4 / 2 = 2; a pool of 1 gives 0, which is raised to 1 so that
  // calls can still run.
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
  // A newcomer may not overtake calls already waiting, even if a slot is free.
  if (running_ < limit_ && waiting_.empty()) {
    ++running_;
    try {
      start(env);
    } catch (...) {
      // A call that never started will never Leave, so its slot is given back here.
      --running_;
      throw;
    }
    return 0;
  }
  // Counting up first makes the first ticket 1, which keeps 0 free to mean "started".
  uint64_t ticket = ++lastTicket_;
  auto timer = std::make_unique<HostTimer>();
  // Started before the waiter is stored: if this throws, no entry without a timer stays behind.
  // The callback holds the ticket, not a reference, because entries move within the queue.
  timer->Start(env, timeoutMs, [this, ticket](Napi::Env timerEnv) {
    Expire(timerEnv, ticket);
  });
  waiting_.push_back(Waiter{ticket, std::move(start), std::move(fail),
                            timeoutMs, std::move(timer)});
  return ticket;
}

void PoolGate::Leave(Napi::Env env) {
  // The check keeps the unsigned count from wrapping below 0.
  if (running_ > 0) --running_;
  StartWaiting(env);
}

void PoolGate::StartWaiting(Napi::Env env) {
  while (running_ < limit_ && !waiting_.empty()) {
    Waiter next = std::move(waiting_.front());
    // Taken out of the queue before start or fail runs, since either may reach the gate again.
    waiting_.pop_front();
    next.timer->Cancel(env);
    ++running_;
    try {
      next.start(env);
    } catch (const std::exception& e) {
      --running_;
      // Enter's caller is long gone, so the error goes to fail, and the loop offers the slot to
      // the next waiter.
      next.fail(env, FailureOf(e));
    }
  }
}

std::deque<PoolGate::Waiter>::iterator PoolGate::Find(uint64_t ticket) {
  return std::find_if(waiting_.begin(), waiting_.end(),
                      [ticket](const Waiter& w) { return w.ticket == ticket; });
}

void PoolGate::Expire(Napi::Env env, uint64_t ticket) {
  auto found = Find(ticket);
  // A timer that could not be withdrawn may fire after its call has started or ended.
  if (found == waiting_.end()) return;
  Waiter expired = std::move(*found);
  waiting_.erase(found);
  expired.timer->Fired();
  expired.fail(
      env, SpoolerError{ErrorCode::kTimeout, NoThreadText(expired.timeoutMs)});
}

void PoolGate::Withdraw(Napi::Env env, uint64_t ticket) {
  auto found = Find(ticket);
  if (found == waiting_.end()) return;
  found->timer->Cancel(env);
  waiting_.erase(found);
}

bool PoolGate::Waiting(uint64_t ticket) {
  return ticket != 0 && Find(ticket) != waiting_.end();
}

void AttachPoolGate(Napi::Env env) {
  // The environment owns the gate from here and deletes it at teardown.
  env.SetInstanceData(new PoolGate(PoolCallLimit()));
}

PoolGate& PoolGateOf(Napi::Env env) { return *env.GetInstanceData<PoolGate>(); }

}  // namespace brindlecot
