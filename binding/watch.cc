// A watch's observations cross to script through one thread-safe function:
// the watch's thread queues them under a mutex and asks for a call only when
// none is on its way, and that call takes everything queued by then, so a
// burst costs one hop. The watch is closed by close(), by the finalizer of
// a handle collected without it, or by the thread-safe function's own
// finalizer when the environment is torn down (a worker thread ending); each
// joins the watch's thread, so nothing is observed after.

#include <node_api.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arguments.h"
#include "binding/call.h"
#include "binding/errors.h"
#include "binding/module.h"
#include "binding/script_values.h"
#include "spooler/print_job.h"
#include "spooler/watch.h"

namespace brindlecot {
namespace {

// What the watch's thread handed over and script has not taken yet.
struct Mailbox {
  std::mutex mutex;
  std::vector<Observation> pending;
  bool scheduled = false;  // a call to script is on its way
  bool closed = false;
  napi_threadsafe_function tsfn = nullptr;
};

class MailboxSink : public WatchSink {
 public:
  explicit MailboxSink(std::shared_ptr<Mailbox> mailbox)
      : mailbox_(std::move(mailbox)) {}

  void Observe(std::vector<Observation> batch) override {
    std::lock_guard<std::mutex> lock(mailbox_->mutex);
    if (mailbox_->closed) return;
    if (mailbox_->pending.empty()) {
      mailbox_->pending = std::move(batch);
    } else {
      for (Observation& observation : batch) {
        mailbox_->pending.push_back(std::move(observation));
      }
    }
    if (mailbox_->scheduled) return;
    mailbox_->scheduled =
        napi_call_threadsafe_function(mailbox_->tsfn, nullptr,
                                      napi_tsfn_nonblocking) == napi_ok;
  }

  // The handle asks the watch itself.
  void ModeChanged(WatchMode) override {}

 private:
  std::shared_ptr<Mailbox> mailbox_;
};

Napi::Array Words(Napi::Env env, const std::vector<std::string>& words) {
  Napi::Array array = Napi::Array::New(env, words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    array.Set(static_cast<uint32_t>(i), Napi::String::New(env, words[i]));
  }
  return array;
}

Napi::Object ObservationValue(Napi::Env env, const Observation& observation) {
  Napi::Object value = Napi::Object::New(env);
  switch (observation.kind) {
    case Observation::Kind::kPrinter: {
      const PrinterState& printer = observation.printer;
      value.Set("kind", "printer");
      value.Set("name", printer.name);
      value.Set("status", Words(env, printer.status));
      value.Set("message", printer.message ? Napi::Value(Napi::String::New(
                                                 env, *printer.message))
                                           : env.Null());
      value.Set("jobs", Napi::Number::New(env, printer.jobs));
      break;
    }
    case Observation::Kind::kJob: {
      value.Set("kind", "job");
      Napi::Object job =
          JobValue(env, observation.printerName, observation.job);
      Napi::Array keys = job.GetPropertyNames();
      for (uint32_t i = 0; i < keys.Length(); ++i) {
        Napi::Value key = keys.Get(i);
        value.Set(key, job.Get(key));
      }
      break;
    }
    case Observation::Kind::kRemoved:
      value.Set("kind", "removed");
      value.Set("name", observation.printerName);
      break;
    case Observation::Kind::kSnapshot:
      value.Set("kind", "snapshot");
      value.Set("printers", Words(env, observation.names));
      break;
    case Observation::Kind::kUnreachable:
      value.Set("kind", "unreachable");
      value.Set("code", ErrorCodeName(observation.error.code));
      value.Set("message", observation.error.message);
      break;
    case Observation::Kind::kReachable:
      value.Set("kind", "reachable");
      break;
  }
  return value;
}

// Everything of one watch that script reaches, used on the script thread
// only.
class WatchState {
 public:
  Mailbox& mailbox() { return *mailbox_; }
  std::shared_ptr<Mailbox> sharedMailbox() { return mailbox_; }

  void Began(std::unique_ptr<PrinterWatch> watch) { watch_ = std::move(watch); }

  WatchMode Mode() const { return watch_ ? watch_->mode() : finalMode_; }

  // Ends the watch: its thread is joined, so nothing more is observed, and
  // what was queued is dropped.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      mailbox_->closed = true;
      mailbox_->pending.clear();
    }
    if (watch_) finalMode_ = watch_->mode();
    watch_.reset();
  }

  void Close() {
    Stop();
    if (released_) return;
    released_ = true;
    napi_release_threadsafe_function(mailbox_->tsfn, napi_tsfn_release);
  }

  // The thread-safe function is gone: the environment is being torn down.
  void Finalized() {
    Stop();
    released_ = true;
  }

  void Ref(napi_env env) {
    if (!released_) napi_ref_threadsafe_function(env, mailbox_->tsfn);
  }
  void Unref(napi_env env) {
    if (!released_) napi_unref_threadsafe_function(env, mailbox_->tsfn);
  }

  // One call to script: everything queued, in order.
  void Deliver(napi_env rawEnv, napi_value callback) {
    std::vector<Observation> batch;
    {
      std::lock_guard<std::mutex> lock(mailbox_->mutex);
      mailbox_->scheduled = false;
      if (mailbox_->closed) return;
      batch.swap(mailbox_->pending);
    }
    if (batch.empty()) return;
    Napi::Env env(rawEnv);
    try {
      Napi::Array observations = Napi::Array::New(env, batch.size());
      for (size_t i = 0; i < batch.size(); ++i) {
        observations.Set(static_cast<uint32_t>(i),
                         ObservationValue(env, batch[i]));
      }
      napi_value argv[] = {observations};
      napi_status called = napi_call_function(rawEnv, env.Undefined(), callback,
                                              1, argv, nullptr);
      // A throw in the callback is the process's uncaught exception, as it
      // is for any listener (left pending, the host would drop it).
      if (called == napi_pending_exception) {
        napi_value thrown = nullptr;
        napi_get_and_clear_last_exception(rawEnv, &thrown);
        napi_fatal_exception(rawEnv, thrown);
      }
    } catch (const Napi::Error& error) {
      napi_fatal_exception(rawEnv, error.Value());
    } catch (const std::exception&) {
      // Memory ran out making the batch: it is dropped, the watch goes on.
    }
  }

 private:
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  std::unique_ptr<PrinterWatch> watch_;
  WatchMode finalMode_ = WatchMode::kNotify;
  bool released_ = false;
};

void DeliverBatch(napi_env env, napi_value callback, void* context, void*) {
  // No environment: it is being torn down, and the finalizer follows.
  if (env == nullptr || callback == nullptr) return;
  static_cast<WatchState*>(context)->Deliver(env, callback);
}

void FinalizeWatch(napi_env, void* data, void*) {
  auto* held = static_cast<std::shared_ptr<WatchState>*>(data);
  (*held)->Finalized();
  delete held;
}

Napi::Object HandleValue(Napi::Env env,
                         const std::shared_ptr<WatchState>& state) {
  Napi::Object handle = Napi::Object::New(env);
  auto method = [&](const char* name, void (*act)(napi_env, WatchState&)) {
    Napi::Function function = Napi::Function::New(
        env,
        [state, act](const Napi::CallbackInfo& call) -> Napi::Value {
          act(call.Env(), *state);
          return call.This();
        },
        name);
    return Napi::PropertyDescriptor::Value(name, function, napi_default);
  };
  handle.DefineProperties({
      Napi::PropertyDescriptor::Accessor(
          env, handle, "mode",
          [state](const Napi::CallbackInfo& call) -> Napi::Value {
            return Napi::String::New(call.Env(), WatchModeWord(state->Mode()));
          },
          napi_enumerable),
      method("close", [](napi_env, WatchState& watch) { watch.Close(); }),
      method("ref", [](napi_env scriptEnv,
                       WatchState& watch) { watch.Ref(scriptEnv); }),
      method("unref", [](napi_env scriptEnv,
                         WatchState& watch) { watch.Unref(scriptEnv); }),
  });
  // A handle collected without close() closes its watch.
  handle.AddFinalizer(
      [](Napi::Env, std::shared_ptr<WatchState>* held) {
        (*held)->Close();
        delete held;
      },
      new std::shared_ptr<WatchState>(state));
  return handle;
}

Napi::Value OpenWatch(const Napi::CallbackInfo& info,
                      const SpoolerSettings& settings) {
  Napi::Env env = info.Env();
  return WithScriptErrors(env, ErrorContract::kWithCode, [&]() -> Napi::Value {
    WatchArguments args = ReadWatchArguments(info);
    SpoolerSettings bound = settings;
    if (args.timeoutMs) bound.timeoutMs = *args.timeoutMs;
    SpoolerTarget target = TargetAtCall(bound);

    auto state = std::make_shared<WatchState>();
    auto* held = new std::shared_ptr<WatchState>(state);
    napi_status made = napi_create_threadsafe_function(
        env, args.onBatch, nullptr,
        Napi::String::New(env, "brindlecot printer watch"), 0, 1, held,
        FinalizeWatch, state.get(), DeliverBatch, &state->mailbox().tsfn);
    if (made != napi_ok) {
      delete held;
      throw Napi::Error::New(env);
    }
    Result<std::unique_ptr<PrinterWatch>> started = StartPrinterWatch(
        target, std::move(args.request),
        std::make_shared<MailboxSink>(state->sharedMailbox()));
    if (!started.ok()) {
      state->Close();
      throw ScriptError(env, started.error(), ErrorContract::kWithCode);
    }
    state->Began(std::move(started.value()));
    return HandleValue(env, state);
  });
}

}  // namespace

const BoundFunction OpenPrinterWatch = OpenWatch;

}  // namespace brindlecot
