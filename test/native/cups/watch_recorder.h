// A watch's sink for the tests: every observation and mode change kept in
// order, and a wait for the first that matches.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "spooler/watch.h"

namespace watch_test {

using brindlecot::Observation;
using brindlecot::WatchMode;
using Kind = brindlecot::Observation::Kind;

// How long a wait holds before it fails: long enough for any answer of a
// working spooler (a printer application's status comes with its long
// poll, 30 s apart), only there so that a test that goes wrong ends.
constexpr std::chrono::seconds kGiveUp{150};

class Recorder : public brindlecot::WatchSink {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Observe(std::vector<Observation> batch) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++batches_;
    for (Observation& seen : batch) seen_.push_back(std::move(seen));
    changed_.notify_all();
  }
  void ModeChanged(WatchMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_.push_back(mode);
    changed_.notify_all();
  }

  // The place of the first observation from `from` on that `match` takes,
  // once it has come; kNone (and a failure naming `what`) if none does.
  template <typename Match>
  size_t Await(size_t from, Match match, const std::string& what) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t at = kNone;
    bool came = changed_.wait_for(lock, kGiveUp, [&] {
      for (size_t i = from; i < seen_.size(); ++i) {
        if (match(seen_[i])) {
          at = i;
          return true;
        }
      }
      return false;
    });
    if (!came) ADD_FAILURE() << "no observation came: " << what;
    return at;
  }

  size_t AwaitKind(size_t from, Kind kind, const std::string& what) {
    return Await(
        from, [&](const Observation& seen) { return seen.kind == kind; }, what);
  }

  bool AwaitMode(WatchMode mode) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kGiveUp, [&] {
      return !modes_.empty() && modes_.back() == mode;
    });
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.size();
  }
  std::vector<Observation> Seen(size_t from = 0, size_t to = kNone) const {
    std::lock_guard<std::mutex> lock(mutex_);
    to = std::min(to, seen_.size());
    if (from >= to) return {};
    return std::vector<Observation>(seen_.begin() + from, seen_.begin() + to);
  }
  Observation At(size_t at) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.at(at);
  }
  std::vector<WatchMode> Modes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return modes_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Observation> seen_;
  std::vector<WatchMode> modes_;
  size_t batches_ = 0;
};

inline bool Has(const std::vector<std::string>& words, const char* word) {
  for (const std::string& w : words) {
    if (w == word) return true;
  }
  return false;
}

inline std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : ",") + w;
  return "[" + joined + "]";
}

}  // namespace watch_test
