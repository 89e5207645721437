// How many of the module's calls may hold threads of the host's worker pool
// at once, per environment: at most half the pool (and at least one), so that
// spooler calls that never return leave the host's fs, dns and crypto work
// threads to run on. Further calls wait here, on the script thread, first
// come first served, and go to the pool as others finish; a call still
// waiting when its bound runs out fails with ERR_TIMEOUT, having sent
// nothing. Only waiting calls have a timer: the host's setTimeout.
#pragma once

#include <napi.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "binding/host_timer.h"
#include "binding/pool_worker.h"
#include "spooler/spooler_error.h"

namespace brindlecot {

// The pool's size as libuv reads UV_THREADPOOL_SIZE (unset: 4; its leading
// integer, 0 or none taken as 1, at most 1024), halved, at least 1. Read
// once per process, as libuv reads it.
unsigned PoolCallLimit();

// "no worker thread came free within N ms: ..."
std::string NoThreadText(double timeoutMs);

class PoolGate {
 public:
  // Puts a call on a pool thread, or throws when it cannot.
  using Start = std::function<void(Napi::Env)>;
  // Ends a call that never reached the pool.
  using Fail = std::function<void(Napi::Env, const SpoolerError&)>;

  explicit PoolGate(unsigned limit) : limit_(limit) {}
  PoolGate(const PoolGate&) = delete;
  PoolGate& operator=(const PoolGate&) = delete;

  // Starts the call now when there is room, throwing what `start` throws;
  // else it waits, and 0 is not returned but a ticket for Withdraw. A call
  // started here must Leave once its thread is done.
  uint64_t Enter(Napi::Env env, uint32_t timeoutMs, Start start, Fail fail);
  void Leave(Napi::Env env);
  // Drops a call that still waits, without a word; nothing for one that
  // started or ended.
  void Withdraw(Napi::Env env, uint64_t ticket);
  bool Waiting(uint64_t ticket) const;

 private:
  struct Waiter {
    uint64_t ticket;
    Start start;
    Fail fail;
    uint32_t timeoutMs;
    std::unique_ptr<HostTimer> timer;
  };

  void Expire(Napi::Env env, uint64_t ticket);
  void StartWaiting(Napi::Env env);

  unsigned limit_;
  unsigned running_ = 0;
  uint64_t lastTicket_ = 0;
  std::deque<Waiter> waiting_;
};

// Made once per environment, when the module is loaded into it.
void AttachPoolGate(Napi::Env env);
PoolGate& PoolGateOf(Napi::Env env);

// PoolWorker::Queue through the environment's gate; `complete` runs once in
// every case (a call that timed out waiting gets ERR_TIMEOUT). Returns the
// ticket of a call that waits, else 0. Throws at the call when it cannot be
// queued or made to wait.
template <typename T>
uint64_t QueueWithinLimit(Napi::Env env, uint32_t timeoutMs, PoolRun<T> run,
                          const char* fallbackText, Completion<T> complete) {
  PoolGate* gate = &PoolGateOf(env);
  // Shared between the two ways out, and moved on once: the run may own
  // the job's bytes.
  struct Call {
    PoolRun<T> run;
    Completion<T> complete;
  };
  auto call = std::make_shared<Call>(Call{std::move(run), std::move(complete)});
  PoolGate::Start start = [gate, call, fallbackText](Napi::Env startEnv) {
    PoolWorker<T>::Queue(startEnv, std::move(call->run), fallbackText,
                         [gate, complete = call->complete](
                             Napi::Env doneEnv, const Outcome<T>& outcome) {
                           gate->Leave(doneEnv);
                           complete(doneEnv, outcome);
                         });
  };
  PoolGate::Fail fail = [call](Napi::Env failEnv, const SpoolerError& error) {
    Outcome<T> outcome;
    outcome.error = error;
    call->complete(failEnv, outcome);
  };
  return gate->Enter(env, timeoutMs, std::move(start), std::move(fail));
}

}  // namespace brindlecot
