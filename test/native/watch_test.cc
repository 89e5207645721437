// Watching printers on the simulated Windows spooler: what a change
// notification wakes the watch to read, the refresh after a discard, a
// wake-up with nothing in it, the polling that stands in where the spooler
// has no notifications (Wine), the spooler lost and found again, and a stop
// that ends every wait and leaves nothing open. Each step of a test waits
// for the observation the one before it caused, so the order is the
// simulator's, never the clock's.
#include <dirent.h>
#include <windows.h>
#include <winspool.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "spooler/jobs.h"
#include "spooler/watch.h"
#include "test/native/seam_result.h"
#include "test/native/sim_fixture.h"

namespace brindlecot {
// How a test's parameter is named when it fails.
inline void PrintTo(WatchMode mode, std::ostream* out) {
  *out << WatchModeWord(mode);
}
}  // namespace brindlecot

namespace {

using brindlecot::ErrorCode;
using brindlecot::JobState;
using brindlecot::Observation;
using brindlecot::PrinterWatch;
using brindlecot::WatchMode;
using Kind = brindlecot::Observation::Kind;

// Generous: only a watch that never reports makes a test wait this long.
constexpr auto kPatience = std::chrono::seconds(20);
constexpr size_t kNone = static_cast<size_t>(-1);

using Match = std::function<bool(const Observation&)>;

Match PrinterWith(const std::string& name, std::vector<std::string> status) {
  return [=](const Observation& seen) {
    return seen.kind == Kind::kPrinter && seen.printer.name == name &&
           seen.printer.status == status;
  };
}

Match JobIn(uint32_t id, JobState state) {
  return [=](const Observation& seen) {
    return seen.kind == Kind::kJob && seen.job.id == id &&
           seen.job.state == state;
  };
}

Match Snapshot(std::vector<std::string> names) {
  return [=](const Observation& seen) {
    return seen.kind == Kind::kSnapshot && seen.names == names;
  };
}

Match Removed(const std::string& name) {
  return [=](const Observation& seen) {
    return seen.kind == Kind::kRemoved && seen.printerName == name;
  };
}

Match Unreachable(ErrorCode code) {
  return [=](const Observation& seen) {
    return seen.kind == Kind::kUnreachable && seen.error.code == code;
  };
}

Match OfKind(Kind kind) {
  return [=](const Observation& seen) { return seen.kind == kind; };
}

// What a watch reported, in order, and a cursor over it: each Next finds
// the first match after the one found before.
class Recorder : public brindlecot::WatchSink {
 public:
  void Observe(std::vector<Observation> batch) override {
    std::lock_guard<std::mutex> lock(mutex_);
    batches_.push_back(batch);
    for (Observation& seen : batch) seen_.push_back(std::move(seen));
    changed_.notify_all();
  }
  void ModeChanged(WatchMode mode) override {
    std::lock_guard<std::mutex> lock(mutex_);
    modes_.push_back(mode);
  }

  // Waits until an observation after the cursor matches, and moves the
  // cursor to it; false when none came.
  bool Next(const Match& match) {
    std::unique_lock<std::mutex> lock(mutex_);
    size_t found = kNone;
    bool came = changed_.wait_for(lock, kPatience, [&] {
      for (size_t i = cursor_; i < seen_.size(); ++i) {
        if (match(seen_[i])) {
          found = i;
          return true;
        }
      }
      return false;
    });
    if (came) cursor_ = found + 1;
    return came;
  }

  std::vector<Observation> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  std::vector<std::vector<Observation>> Batches() {
    std::lock_guard<std::mutex> lock(mutex_);
    return batches_;
  }
  std::vector<WatchMode> Modes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return modes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Observation> seen_;
  std::vector<WatchMode> modes_;
  std::vector<std::vector<Observation>> batches_;
  size_t cursor_ = 0;
};

// The threads of this process, as Linux lists them.
size_t ThreadCount() {
  size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return 0;
  while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
  closedir(tasks);
  return count;
}

// A joined thread can stay listed for a moment while the kernel reaps it; a
// thread left running stays listed for good.
bool ThreadsBackTo(size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (ThreadCount() != count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class WatchTest : public SimulatorTest {
 protected:
  void TearDown() override {
    watch_.reset();
    spoolersim::NotificationCounts open = spoolersim::OpenNotifications();
    EXPECT_EQ(open.changes, 0u) << "a change handle was left open";
    EXPECT_EQ(open.events, 0u) << "an event was left open";
    EXPECT_EQ(open.infos, 0u) << "a notification info was not freed";
    SimulatorTest::TearDown();
  }

  // Starts a watch of `names` (nullopt: every printer) reporting to
  // recorder_.
  void Watch(std::optional<std::vector<std::string>> names, bool jobs = true,
             uint32_t intervalMs = 50) {
    brindlecot::WatchRequest request;
    if (names) {
      request.names = names;
      for (const std::string& name : *names) {
        request.printers.emplace_back(name.begin(), name.end());
      }
    }
    request.jobs = jobs;
    request.intervalMs = intervalMs;
    std::unique_ptr<PrinterWatch> started;
    brindlecot::SpoolerError error;
    ASSERT_TRUE(Answered(
        brindlecot::StartPrinterWatch(kTarget, std::move(request), recorder_),
        &started, &error))
        << error.message;
    watch_ = std::move(started);
  }

  uint32_t Submit(const std::wstring& printer) {
    const uint8_t bytes[] = {0x1B, 0x40, 'w', 0x0A};
    uint32_t id = 0;
    brindlecot::SpoolerError error;
    EXPECT_TRUE(
        Answered(brindlecot::SubmitRawJob(kTarget, printer, bytes, sizeof bytes,
                                          {"Watched", std::nullopt}),
                 &id, &error))
        << error.message;
    return id;
  }

  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<PrinterWatch> watch_;
};

// A watch in either mode: notifications, or polling where the spooler's
// FindFirstPrinterChangeNotification fails as Wine's does (no handle, last
// error 0). Both must report the same.
class BothModesTest : public WatchTest,
                      public ::testing::WithParamInterface<WatchMode> {
 protected:
  void SetUp() override {
    WatchTest::SetUp();
    if (GetParam() == WatchMode::kPolling) {
      spoolersim::FailNext("FindFirstPrinterChangeNotification", 0);
    }
  }
  void TearDown() override {
    if (watch_) {
      EXPECT_EQ(watch_->mode(), GetParam());
      std::vector<WatchMode> expected;
      if (GetParam() == WatchMode::kPolling) expected = {WatchMode::kPolling};
      EXPECT_EQ(recorder_->Modes(), expected);
    }
    WatchTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(
    Modes, BothModesTest,
    ::testing::Values(WatchMode::kNotify, WatchMode::kPolling),
    [](const ::testing::TestParamInfo<WatchMode>& mode) {
      return std::string(brindlecot::WatchModeWord(mode.param)) == "notify"
                 ? "Notify"
                 : "Polling";
    });

TEST_P(BothModesTest, APrinterIsReadAtTheStartAndAtEachChangeOfItsStatus) {
  spoolersim::AddPrinter(L"Till", {});
  spoolersim::AddPrinter(L"Office", {});
  Watch(std::vector<std::string>{"Till", "Missing"});
  // The start: every printer that exists, then the snapshot.
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {})));
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));

  spoolersim::SetPrinterStatus(L"Till", PRINTER_STATUS_PAPER_OUT);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {"paper-out"})));
  // Work offline is an attribute; it reads as the status word.
  spoolersim::SetPrinterStatus(
      L"Till", 0, PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_WORK_OFFLINE);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {"offline"})));
  spoolersim::SetPrinterStatus(L"Till", 0, PRINTER_ATTRIBUTE_LOCAL);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {})));

  for (const Observation& seen : recorder_->Seen()) {
    EXPECT_NE(seen.kind == Kind::kPrinter ? seen.printer.name : "", "Office")
        << "a printer not watched was reported";
  }
}

TEST_P(BothModesTest, AJobIsReportedPendingThenPrintingThenUnknownOnceGone) {
  spoolersim::AddPrinter(L"Till", {});
  Watch(std::vector<std::string>{"Till"});
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));

  uint32_t id = Submit(L"Till");
  ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kPending)));
  spoolersim::SetJobStatus(id, JOB_STATUS_PRINTING, L"Printing page 1");
  ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kProcessing)));
  // Windows forgets a printed job: seen, then gone, it is unknown.
  spoolersim::RemoveJob(id);
  ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kUnknown)));

  // A read while the job was still being written, if one fell then, told
  // nothing: each of its states comes once, in order.
  std::vector<JobState> states;
  for (const Observation& seen : recorder_->Seen()) {
    if (seen.kind != Kind::kJob || seen.job.id != id) continue;
    states.push_back(seen.job.state);
    if (seen.job.state != JobState::kProcessing) continue;
    EXPECT_EQ(seen.printerName, "Till");
    EXPECT_EQ(seen.job.documentName, std::optional<std::string>("Watched"));
    EXPECT_EQ(seen.job.reasons, std::vector<std::string>{"printing"});
    EXPECT_EQ(seen.job.message, std::optional<std::string>("Printing page 1"));
  }
  EXPECT_EQ(states,
            (std::vector<JobState>{JobState::kPending, JobState::kProcessing,
                                   JobState::kUnknown}));
}

TEST_P(BothModesTest, EveryPrinterIncludesThoseAddedLaterAndReportsTheRemoved) {
  spoolersim::AddPrinter(L"Till", {});
  Watch(std::nullopt);
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));

  spoolersim::AddPrinter(L"Labels", {});
  ASSERT_TRUE(recorder_->Next(PrinterWith("Labels", {})));
  spoolersim::RemovePrinter(L"Till");
  ASSERT_TRUE(recorder_->Next(Removed("Till")));
  spoolersim::SetPrinterStatus(L"Labels", PRINTER_STATUS_PAUSED);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Labels", {"paused"})));
  // A new list is no full read: it tells what it changed, not a snapshot.
  size_t snapshots = 0;
  for (const Observation& seen : recorder_->Seen()) {
    snapshots += seen.kind == Kind::kSnapshot;
  }
  EXPECT_EQ(snapshots, 1u);
}

// This machine's server reports nothing of its connections to others: they
// are read at each interval.
TEST_P(BothModesTest, EveryPrinterOfThisMachineIncludesItsConnections) {
  spoolersim::PrinterOptions connection;
  connection.attributes = PRINTER_ATTRIBUTE_NETWORK;
  spoolersim::AddPrinter(L"Till", {});
  spoolersim::AddPrinter(L"\\\\print-server\\Labels", connection);
  Watch(std::nullopt);
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till", "\\\\print-server\\Labels"})));

  spoolersim::SetPrinterStatus(L"\\\\print-server\\Labels",
                               PRINTER_STATUS_PAPER_OUT);
  ASSERT_TRUE(
      recorder_->Next(PrinterWith("\\\\print-server\\Labels", {"paper-out"})));
}

TEST_P(BothModesTest, ANamedPrinterRemovedAndAddedAgainIsFollowedAgain) {
  spoolersim::AddPrinter(L"Till", {});
  Watch(std::vector<std::string>{"Till"});
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));

  spoolersim::RemovePrinter(L"Till");
  ASSERT_TRUE(recorder_->Next(Removed("Till")));
  spoolersim::AddPrinter(L"Till", {});
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {})));
  // Its notifications too, where there are any.
  spoolersim::SetPrinterStatus(L"Till", PRINTER_STATUS_PAPER_OUT);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {"paper-out"})));
}

TEST_F(WatchTest, AfterADiscardTheWatchAsksForEverythingAgain) {
  spoolersim::AddPrinter(L"Till", {});
  Watch(std::vector<std::string>{"Till"});
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));

  spoolersim::DiscardNext();
  spoolersim::SetPrinterStatus(L"Till", PRINTER_STATUS_PAPER_OUT);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {"paper-out"})));
  // What was missed is told as a full read.
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));
  // A discarded handle signals nothing more until it is refreshed: this
  // change arrives only because the watch refreshed it.
  spoolersim::SetPrinterStatus(L"Till", 0);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {})));
  EXPECT_EQ(watch_->mode(), WatchMode::kNotify);
  EXPECT_EQ(recorder_->Seen().back().kind, Kind::kPrinter)
      << "a change after the refresh is no full read";
}

TEST_F(WatchTest, AnOverflowIsADiscardToo) {
  spoolersim::AddPrinter(L"Till", {});
  // Stopped before its first wait, the watch lets changes pile up.
  spoolersim::BlockCalls("WaitForMultipleObjects", 1);
  Watch(std::vector<std::string>{"Till"});
  ASSERT_TRUE(spoolersim::AwaitBlocked("WaitForMultipleObjects", 1, 20000));
  for (DWORD i = 0; i < 300; ++i) {
    spoolersim::SetPrinterStatus(L"Till", i % 2 ? PRINTER_STATUS_BUSY : 0);
  }
  spoolersim::SetPrinterStatus(L"Till", PRINTER_STATUS_PAPER_OUT);
  spoolersim::ReleaseCalls("WaitForMultipleObjects");
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {"paper-out"})));
  // Heard only by a handle that was refreshed.
  spoolersim::SetPrinterStatus(L"Till", 0);
  ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {})));
}

TEST_F(WatchTest, AWakeWithoutInfoReadsThePrinterAgain) {
  spoolersim::AddPrinter(L"Till", {});
  spoolersim::AddPrinter(L"Office", {});
  Watch(std::vector<std::string>{"Till", "Office"});
  ASSERT_TRUE(recorder_->Next(Snapshot({"Till", "Office"})));

  // Changed without a word, then a wake-up that carries nothing.
  spoolersim::SetPrinterStatus(L"Office", PRINTER_STATUS_PAPER_OUT, {}, true);
  spoolersim::WakeWithoutInfo(L"Office");
  ASSERT_TRUE(recorder_->Next(PrinterWith("Office", {"paper-out"})));
}

TEST_F(WatchTest, PastSixtyThreePrintersTheWatchPolls) {
  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i) {
    names.push_back("P" + std::to_string(i));
    spoolersim::AddPrinter(
        std::wstring(names.back().begin(), names.back().end()));
  }
  Watch(names);
  // Known at the start: one wait cannot take 64 printers and the stop event.
  EXPECT_EQ(watch_->mode(), WatchMode::kPolling);
  ASSERT_TRUE(recorder_->Next(Snapshot(names)));
  spoolersim::SetPrinterStatus(L"P63", PRINTER_STATUS_PAPER_OUT);
  ASSERT_TRUE(recorder_->Next(PrinterWith("P63", {"paper-out"})));
  EXPECT_EQ(CountOf(spoolersim::Calls(), "FindFirstPrinterChangeNotification"),
            0u);
}

// Holds the watch's thread at its next wait, so that a change made now is
// read whole, and by one read. Polling, each such wait after the first
// follows a read at the interval.
void AtTheNextWait(const std::function<void()>& change = [] {}) {
  spoolersim::BlockCalls("WaitForMultipleObjects", 1);
  ASSERT_TRUE(spoolersim::AwaitBlocked("WaitForMultipleObjects", 1, 20000));
  change();
  spoolersim::ReleaseCalls("WaitForMultipleObjects");
}

struct Quiet {
  const char* what;
  std::optional<std::vector<std::string>> names;  // nullopt: every printer
};

struct Told {
  const char* what;
  std::function<void()> change;
  Match batch;  // the one observation of the read after it; none: no batch
};

// Polling reads everything at each interval but hands on only what differs
// from what it told: an idle watch gives its sink nothing, and a change is a
// batch of that change alone.
TEST_F(WatchTest, PollingTellsOnlyWhatChanged) {
  const Quiet watches[] = {
      {"named printers", std::vector<std::string>{"Till", "Office"}},
      {"every printer", std::nullopt}};
  for (const Quiet& quiet : watches) {
    SCOPED_TRACE(quiet.what);
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Till", {});
    spoolersim::AddPrinter(L"Office", {});
    recorder_ = std::make_shared<Recorder>();
    const uint32_t waiting = Submit(L"Till");
    // Ended, and still listed, as a printer that keeps printed jobs has it.
    const uint32_t printed = Submit(L"Till");
    spoolersim::SetJobStatus(printed, JOB_STATUS_PRINTED, std::nullopt);
    spoolersim::FailNext("FindFirstPrinterChangeNotification", 0);
    Watch(quiet.names, true, 5);
    ASSERT_TRUE(recorder_->Next(Snapshot({"Till", "Office"})));
    const Told changes[] = {
        {"nothing", [] {}, nullptr},
        {"a printer's status",
         [] {
           spoolersim::SetPrinterStatus(L"Office", PRINTER_STATUS_PAPER_OUT);
         },
         PrinterWith("Office", {"paper-out"})},
        {"a job's state",
         [=] {
           spoolersim::SetJobStatus(waiting, JOB_STATUS_PRINTING, std::nullopt);
         },
         JobIn(waiting, JobState::kProcessing)},
        {"a job out of the queue", [=] { spoolersim::RemoveJob(waiting); },
         JobIn(waiting, JobState::kUnknown)},
        {"a printer deleted", [] { spoolersim::RemovePrinter(L"Office"); },
         Removed("Office")},
        {"a printer added", [] { spoolersim::AddPrinter(L"Office", {}); },
         PrinterWith("Office", {})},
    };
    for (const Told& told : changes) {
      SCOPED_TRACE(told.what);
      const size_t before = recorder_->Batches().size();
      AtTheNextWait(told.change);
      // The read that sees it, then three more.
      for (int i = 0; i < 4; ++i) AtTheNextWait();
      std::vector<std::vector<Observation>> batches = recorder_->Batches();
      ASSERT_EQ(batches.size(), before + (told.batch ? 1 : 0));
      if (!told.batch) continue;
      ASSERT_EQ(batches.back().size(), 1u);
      EXPECT_TRUE(told.batch(batches.back()[0]));
    }
    watch_.reset();
  }
}

struct Outage {
  const char* what;
  bool everyPrinter;
  const char* atStart;  // the call that fails at the start
  const char* later;    // and the one that fails on a later read
  DWORD code;
  ErrorCode reported;
};

// The spooler stops answering, at the start or later: unreachable with the
// module's code, then reachable and a full read once it answers again; a
// job that ended meanwhile is reported.
TEST_F(WatchTest, AnUnreachableSpoolerIsAskedAgainUntilItAnswers) {
  const Outage outages[] = {
      {"a printer", false, "OpenPrinterW", "GetPrinterW",
       RPC_S_SERVER_UNAVAILABLE, ErrorCode::kSpoolerUnavailable},
      {"a printer's jobs", false, "EnumJobsW", "EnumJobsW", RPC_S_CALL_FAILED,
       ErrorCode::kSpoolerUnavailable},
      {"every printer", true, "EnumPrintersW", "EnumPrintersW",
       RPC_S_CALL_FAILED_DNE, ErrorCode::kSpoolerUnavailable},
      {"every printer, refused", true, "OpenPrinterW", "OpenPrinterW",
       ERROR_ACCESS_DENIED, ErrorCode::kAccessDenied},
  };
  for (const Outage& outage : outages) {
    SCOPED_TRACE(outage.what);
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Till", {});
    recorder_ = std::make_shared<Recorder>();
    // At the start.
    spoolersim::FailNext(outage.atStart, outage.code);
    Watch(outage.everyPrinter ? std::nullopt
                              : std::optional<std::vector<std::string>>(
                                    std::vector<std::string>{"Till"}));
    ASSERT_TRUE(recorder_->Next(Unreachable(outage.reported)));
    ASSERT_TRUE(recorder_->Next(OfKind(Kind::kReachable)));
    ASSERT_TRUE(recorder_->Next(PrinterWith("Till", {})));
    ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));

    // Later, with a job that ends while nobody can ask.
    uint32_t id = Submit(L"Till");
    ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kPending)));
    spoolersim::FailNext(outage.later, outage.code);
    spoolersim::FailNext(outage.later, outage.code, 1);
    spoolersim::SetPrinterStatus(L"Till", PRINTER_STATUS_BUSY);
    ASSERT_TRUE(recorder_->Next(Unreachable(outage.reported)));
    spoolersim::RemoveJob(id);
    ASSERT_TRUE(recorder_->Next(OfKind(Kind::kReachable)));
    ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kUnknown)));
    ASSERT_TRUE(recorder_->Next(Snapshot({"Till"})));
    watch_.reset();
  }
}

TEST_F(WatchTest, AQueueTheSpoolerCannotListIsNoOutage) {
  spoolersim::AddPrinter(L"Till", {});
  uint32_t id = Submit(L"Till");
  // Wine's EnumJobsW: it fails and says nothing. The jobs already seen are
  // still asked for one by one.
  spoolersim::FailNext("FindFirstPrinterChangeNotification", 0);
  Watch(std::vector<std::string>{"Till"});
  ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kPending)));
  // The next poll's listing fails, and the job changes just before it.
  spoolersim::FailNext("EnumJobsW", 0);
  spoolersim::SetJobStatus(id, JOB_STATUS_PRINTING, std::nullopt, "EnumJobsW");
  ASSERT_TRUE(recorder_->Next(JobIn(id, JobState::kProcessing)));
  EXPECT_GE(CountOf(spoolersim::Calls(), "GetJobW"), 1u);
  for (const Observation& seen : recorder_->Seen()) {
    EXPECT_NE(seen.kind, Kind::kUnreachable) << seen.error.message;
  }
}

struct Stop {
  const char* what;
  std::function<void()> before;
  Match waitFor;
  uint32_t intervalMs;
};

// Destroying a watch ends whatever it waits for: a notification, the
// interval (an hour here: a stop that waited for it would hang the test),
// or the pause after a failure.
TEST_F(WatchTest, AStopEndsEveryWaitAndLeavesNothingOpen) {
  const Stop stops[] = {
      {"waiting for a change", [] {}, Snapshot({"Till"}), 50},
      {"waiting for the interval",
       [] { spoolersim::FailNext("FindFirstPrinterChangeNotification", 0); },
       Snapshot({"Till"}), 3600000},
      {"pausing after a failure",
       [] { spoolersim::FailNext("OpenPrinterW", RPC_S_SERVER_UNAVAILABLE); },
       Unreachable(ErrorCode::kSpoolerUnavailable), 50},
  };
  const size_t threads = ThreadCount();
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.what);
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Till", {});
    recorder_ = std::make_shared<Recorder>();
    stop.before();
    Watch(std::vector<std::string>{"Till"}, true, stop.intervalMs);
    ASSERT_TRUE(recorder_->Next(stop.waitFor));
    watch_.reset();
    EXPECT_EQ(spoolersim::OpenHandles(), 0u);
    spoolersim::NotificationCounts open = spoolersim::OpenNotifications();
    EXPECT_EQ(open.changes + open.events + open.infos, 0u);
    EXPECT_TRUE(ThreadsBackTo(threads));
  }
}

TEST_F(WatchTest, AHundredWatchesOpenedAndClosedLeaveNoThreadOrHandle) {
  spoolersim::AddPrinter(L"Till", {});
  spoolersim::AddPrinter(L"Office", {});
  const size_t threads = ThreadCount();
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::unique_ptr<PrinterWatch>> watches;
  for (int i = 0; i < 100; ++i) {
    recorders.push_back(std::make_shared<Recorder>());
    recorder_ = recorders.back();
    if (i % 2) {
      Watch(std::nullopt);
    } else {
      Watch(std::vector<std::string>{"Till", "Office"});
    }
    watches.push_back(std::move(watch_));
  }
  EXPECT_EQ(ThreadCount(), threads + 100);
  for (auto& recorder : recorders) {
    ASSERT_TRUE(recorder->Next(Snapshot({"Till", "Office"})));
  }
  // One change reaches every watch.
  spoolersim::SetPrinterStatus(L"Office", PRINTER_STATUS_PAPER_OUT);
  for (auto& recorder : recorders) {
    ASSERT_TRUE(recorder->Next(PrinterWith("Office", {"paper-out"})));
  }
  watches.clear();
  EXPECT_TRUE(ThreadsBackTo(threads));
  EXPECT_EQ(spoolersim::OpenHandles(), 0u);
}

}  // namespace
