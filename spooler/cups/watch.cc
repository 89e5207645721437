// A watch over CUPS: one channel (spooler/cups/watch_channel.h) for the
// queues of the target's server, and one for each printer named by a URI of
// its own, their observations merged into one stream for the sink.
#include "spooler/watch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

#include "spooler/cups/libcups.h"
#include "spooler/cups/printer_address.h"
#include "spooler/cups/watch_channel.h"

namespace brindlecot {
namespace {

// Polling where any channel polls, a long poll only where all do.
WatchMode Combined(const std::vector<WatchMode>& modes) {
  auto any = [&](WatchMode mode) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
  };
  if (any(WatchMode::kPolling)) return WatchMode::kPolling;
  if (any(WatchMode::kSubscription)) return WatchMode::kSubscription;
  return WatchMode::kLongPoll;
}

class CupsWatch : public PrinterWatch {
 public:
  CupsWatch(std::vector<ChannelRequest> asks, std::shared_ptr<WatchSink> sink)
      : sink_(std::move(sink)) {
    for (size_t i = 0; i < asks.size(); ++i) {
      parts_.push_back(std::make_unique<Part>(this, i));
    }
    snapshots_.resize(asks.size());
    modes_.resize(asks.size(), WatchMode::kSubscription);
    // Each part may hear from its channel as soon as it joins.
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < asks.size(); ++i) {
      parts_[i]->channel = Channel::Join(asks[i], parts_[i].get());
      modes_[i] = parts_[i]->channel->mode();
    }
    reported_ = Combined(modes_);
    mode_ = reported_;
  }

  ~CupsWatch() override {
    for (auto& part : parts_) Channel::Leave(part->channel, part.get());
  }

  WatchMode mode() const override { return mode_; }

 private:
  struct Part : ChannelListener {
    Part(CupsWatch* watch, size_t place) : owner(watch), index(place) {}
    void OnObservations(const std::vector<Observation>& batch) override {
      owner->Take(index, batch);
    }
    void OnMode(WatchMode mode) override { owner->TakeMode(index, mode); }

    CupsWatch* owner;
    size_t index;
    std::shared_ptr<Channel> channel;
  };

  // A snapshot names every printer of the watch: it waits for each
  // channel's first, and unites the latest of each.
  void Take(size_t index, const std::vector<Observation>& batch) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Observation> out;
    out.reserve(batch.size());
    for (const Observation& seen : batch) {
      if (seen.kind != Observation::Kind::kSnapshot || parts_.size() == 1) {
        out.push_back(seen);
        continue;
      }
      snapshots_[index] = seen.names;
      if (std::any_of(snapshots_.begin(), snapshots_.end(),
                      [](const auto& names) { return !names; })) {
        continue;
      }
      Observation united = seen;
      united.names.clear();
      for (const auto& names : snapshots_) {
        united.names.insert(united.names.end(), names->begin(), names->end());
      }
      out.push_back(std::move(united));
    }
    if (!out.empty()) sink_->Observe(std::move(out));
  }

  void TakeMode(size_t index, WatchMode mode) {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_[index] = mode;
    WatchMode combined = Combined(modes_);
    if (combined == reported_) return;
    reported_ = combined;
    mode_ = combined;
    sink_->ModeChanged(combined);
  }

  std::mutex mutex_;  // one call of the sink at a time
  std::shared_ptr<WatchSink> sink_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::vector<std::optional<std::vector<std::string>>> snapshots_;
  std::vector<WatchMode> modes_;
  std::atomic<WatchMode> mode_{
      WatchMode::kSubscription};  // any thread reads it
  WatchMode reported_ = WatchMode::kSubscription;
};

}  // namespace

Result<std::unique_ptr<PrinterWatch>> StartPrinterWatch(
    const SpoolerTarget& target, WatchRequest request,
    std::shared_ptr<WatchSink> sink) {
  SpoolerError error;
  if (LoadLibcups(&error.message) == nullptr) {
    error.code = ErrorCode::kCupsMissing;
    return error;
  }
  ChannelRequest base;
  base.target = target;
  base.jobs = request.jobs;
  base.intervalMs = std::max<uint32_t>(request.intervalMs, 1);
  std::vector<ChannelRequest> asks;
  if (!request.names) {
    asks.push_back(base);
  } else {
    std::vector<std::string> queues;
    std::vector<std::string> uris;
    for (const std::string& name : request.printers) {
      auto& list = IsPrinterUri(name) ? uris : queues;
      if (std::find(list.begin(), list.end(), name) == list.end()) {
        list.push_back(name);
      }
    }
    if (!queues.empty() || uris.empty()) {
      ChannelRequest asked = base;
      asked.names = queues;
      asks.push_back(std::move(asked));
    }
    for (const std::string& uri : uris) {
      ChannelRequest asked = base;
      asked.uri = uri;
      asks.push_back(std::move(asked));
    }
  }
  return std::unique_ptr<PrinterWatch>(
      std::make_unique<CupsWatch>(std::move(asks), std::move(sink)));
}

}  // namespace brindlecot
