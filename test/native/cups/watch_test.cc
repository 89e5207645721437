// The CUPS watch against real spoolers, which test/cups/native-watch.test.mjs
// starts and names in BRINDLECOT_WATCH_*: a private cupsd 2.4.2 with the
// state backend (harness/watch-cups.mjs), one with MaxSubscriptions 2, the
// print server (Debian 13's cupsd 2.4.10 behind the delaying relay, over TLS
// with credentials) and LPrint through its printer URI. What only the rig
// can do (stop or restart a server, cut the link, list its subscriptions)
// the tests ask of it on stdout ("@@rig ..."), and read its answer from
// stdin. Skipped everywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "spooler/cups/libcups.h"
#include "spooler/cups/watch_ipp.h"
#include "spooler/jobs.h"
#include "spooler/printers.h"
#include "spooler/watch.h"
#include "test/native/cups/watch_recorder.h"
#include "test/native/seam_result.h"

namespace {

using brindlecot::ErrorCodeName;
using brindlecot::JobState;
using brindlecot::JobStateWord;
using brindlecot::JobStatus;
using brindlecot::PrinterWatch;
using brindlecot::SpoolerError;
using brindlecot::SpoolerTarget;
using brindlecot::WatchRequest;
using watch_test::Has;
using watch_test::Joined;
using watch_test::Kind;
using watch_test::Observation;
using watch_test::Recorder;
using watch_test::WatchMode;

// Drives watches against running spoolers and compares what a Recorder receives with what one-shot
// queries answer at that moment. Changes come from outside the watch: RunTool forks CUPS commands
// against the admin server, and Rig writes a line to stdout and blocks for a line on stdin.
// CupsWatchTest holds the rig's settings and the queues a test has made, which TearDown deletes.
// The usual course is to await the first snapshot, make a change, and search the record onward
// from the last index found, so these indices must be carried from step to step.
std::string Env(const char* name) {
  const char* value = getenv(name);
  // A std::string cannot be built from a null pointer, so an unset variable reads as empty, and
  // callers cannot tell it from one set to nothing.
  return value != nullptr ? value : "";
}

// A program's exit status and what it wrote, run with the admin's server.
struct Ran {
  // Stays -1 until a normal exit has been read, so pipes that could not be made do not look like
  // success.
  int status = -1;
  std::string output;
};

// Runs argv with its input and output on two pipes and returns once it has ended. The input is
// written in one go before any output is read, which suits the few lines the tests send.
Ran RunTool(const std::vector<std::string>& argv, const std::string& input) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // stdout and stderr go to the same pipe, so a tool's error text lands in output, where a
    // failing assertion can show it.
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    // If the child kept the write end of its own stdin open, it would not see the end of its
    // input.
    close(in[1]);
    close(out[0]);
    // Set after the fork, so these changes reach the tool alone and the test process keeps its
    // environment.
    setenv("CUPS_SERVER", Env("BRINDLECOT_WATCH_ADMIN_SERVER").c_str(), 1);
    if (!Env("BRINDLECOT_WATCH_ADMIN_HOME").empty()) {
      setenv("HOME", Env("BRINDLECOT_WATCH_ADMIN_HOME").c_str(), 1);
    }
    unsetenv("CUPS_USER");
    // execvp takes an array of char pointers ended by a null one. The pointers lead into argv's
    // strings, which stay in place until the exec replaces the process.
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp has failed. _exit skips the exit handlers and stream buffers copied
    // from the parent, which would otherwise run and be written a second time; 127 is the shell's
    // status for a command it cannot find.
    _exit(127);
  }
  close(in[0]);
  // The parent has to give up its copy of the write end, or the read loop below would never come
  // to an end of file, even with the tool gone.
  close(out[1]);
  if (!input.empty()) {
    ssize_t ignored = write(in[1], input.data(), input.size());
    (void)ignored;
  }
  // This close is what tells the tool that its input is complete; lp reads its document from stdin
  // up to that point.
  close(in[1]);
  Ran ran;
  char buffer[4096];
  // Reads to the end before waitpid: waiting first could hang, as a tool with much output blocks
  // on a full pipe and does not exit.
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    ran.output.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit. A tool ended by a signal gives -1, which
  // no exit status from 0 to 255 can equal.
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// Asks the rig (the suite that runs these tests) to do something while the
// test goes on; RigAnswer() reads what it said, in the order asked.
void RigMeanwhile(const std::string& command) {
  // std::endl also flushes. Without that the command could sit in the buffer while the test blocks
  // for an answer to it.
  std::cout << "@@rig " << command << std::endl;
}

// Blocks for one line. Each command needs its answer read exactly once, or a later command would
// get the answer of an earlier one. At the end of input the result is empty, which fails a
// comparison with ok.
std::string RigAnswer() {
  std::string answer;
  std::getline(std::cin, answer);
  return answer;
}

// Asks the rig to do something, and returns its answer once it has.
std::string Rig(const std::string& command) {
  RigMeanwhile(command);
  return RigAnswer();
}

// Reads numbers parted by white space up to the first thing that is none: "12 15" gives 12 and 15,
// an empty line gives an empty list. The rig's order is kept, and the tests compare whole lists.
std::vector<int> SubscriptionIds() {
  std::istringstream ids(Rig("subscriptions"));
  std::vector<int> found;
  for (int id; ids >> id;) found.push_back(id);
  return found;
}

// The watches and recorders are locals of each test body, so they are gone before TearDown deletes
// the queues they watched. Queue is the one helper that changes the fixture; the others only read
// it.
class CupsWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server's name is the sign that a rig is there. GTEST_SKIP returns from SetUp and keeps
    // the body from running, while TearDown still runs, here with no queues to delete.
    if (Env("BRINDLECOT_WATCH_SERVER").empty()) {
      GTEST_SKIP() << "needs a rig's spooler (test/cups/native-watch.test.mjs)";
    }
    kind_ = Env("BRINDLECOT_WATCH_KIND");
    device_ = Env("BRINDLECOT_WATCH_DEVICE");
    gates_ = Env("BRINDLECOT_WATCH_GATES");
  }

  void TearDown() override {
    // Jobs are cancelled before their queue is deleted. Neither result is checked, so a queue that
    // cannot be removed does not keep the others from being tried.
    for (const std::string& queue : queues_) {
      Admin({"cancel", "-a", queue});
      Admin({"lpadmin", "-x", queue});
    }
  }

  SpoolerTarget Target() const {
    SpoolerTarget target;
    target.server = Env("BRINDLECOT_WATCH_SERVER");
    // std::stoi throws on an empty string, so a rig that names a server must also give its port
    // and its encryption, both as numbers.
    target.port = std::stoi(Env("BRINDLECOT_WATCH_PORT"));
    target.encryption = std::stoi(Env("BRINDLECOT_WATCH_ENCRYPTION"));
    target.user = Env("BRINDLECOT_WATCH_USER");
    // An empty variable leaves the password unset, which is not the same as having an empty
    // password.
    if (!Env("BRINDLECOT_WATCH_PASSWORD").empty()) {
      target.password = Env("BRINDLECOT_WATCH_PASSWORD");
    }
    // Three seconds instead of the default 30, so the tests that silence a server soon see it
    // called unreachable.
    target.timeoutMs = 3000;
    return target;
  }

  Ran Admin(const std::vector<std::string>& argv,
            const std::string& input = "") const {
    return RunTool(argv, input);
  }

  // ASSERT_EQ returns from this helper and not from the test that called it. The failure is
  // recorded, but the test goes on to its next line.
  void MustAdmin(const std::vector<std::string>& argv) const {
    Ran ran = Admin(argv);
    ASSERT_EQ(ran.status, 0) << argv[0] << ": " << ran.output;
  }

  // A queue of this test's own to the rig's device.
  std::string Queue(const std::string& label) {
    // The process id keeps two runs apart and the count the queues of one test: in process 812,
    // the second queue, labelled other, is bw-other-812-1.
    std::string name = "bw-" + label + "-" + std::to_string(getpid()) + "-" +
                       std::to_string(queues_.size());
    // With -E after -p, lpadmin enables the queue and lets it accept jobs. The abort-job policy
    // makes a failed job end instead of stopping the queue, which the test of a failing printer
    // relies on when it expects kAborted.
    Ran ran = Admin({"lpadmin", "-p", name, "-E", "-v", device_, "-o",
                     "printer-error-policy=abort-job"});
    EXPECT_EQ(ran.status, 0) << ran.output;
    // Kept even when lpadmin has failed, so TearDown also tries to remove a queue that was only
    // half set up.
    queues_.push_back(name);
    return name;
  }

  // A job by lp, another process; its id.
  uint32_t Lp(const std::string& queue, const std::string& content) const {
    // The raw option keeps filters away from the content, so control lines such as WAIT or FAIL
    // reach the device as they were written.
    Ran ran =
        Admin({"lp", "-d", queue, "-o", "raw", "-t", "watched job"}, content);
    EXPECT_EQ(ran.status, 0) << ran.output;
    // lp answers with a line such as "request id is bw-job-812-0-57 (1 file(s))". The search finds
    // the queue's name and its dash, and stoul reads 57 from there, ending at the space. A result
    // of 0 means that no id was found.
    size_t dash = ran.output.find(queue + "-");
    if (dash == std::string::npos) return 0;
    return static_cast<uint32_t>(
        std::stoul(ran.output.substr(dash + queue.size() + 1)));
  }

  // Starts a watch on Target(). Without names it covers every queue. The tests that pass false for
  // jobs look at printer observations only, and a different interval is how the MaxSubscriptions
  // test gets subscriptions of its own. A failed start is recorded and gives null.
  std::unique_ptr<PrinterWatch> Watch(
      std::optional<std::vector<std::string>> names,
      std::shared_ptr<Recorder> recorder, bool jobs = true,
      uint32_t intervalMs = 100) const {
    WatchRequest request;
    request.names = names;
    if (names) request.printers = *names;
    request.jobs = jobs;
    request.intervalMs = intervalMs;
    auto started =
        brindlecot::StartPrinterWatch(Target(), std::move(request), recorder);
    // The message is evaluated only when the expectation fails, so error() is not asked of a
    // result that is ok. The request has been moved from by now and must not be read again.
    EXPECT_TRUE(started.ok()) << started.error().message;
    return started.ok() ? std::move(started.value()) : nullptr;
  }

  // Asks the spooler afresh, apart from the watch, so that an observation can be held against the
  // one-shot answer. It tells the state at the time of the call, so a test must not change the
  // queue between the observation and this.
  std::vector<std::string> StatusNow(const std::string& queue) const {
    brindlecot::PrinterDetails details;
    SpoolerError error;
    EXPECT_TRUE(Answered(brindlecot::DescribePrinter(Target(), queue), &details,
                         &error))
        << error.message;
    return details.status;
  }

  bool StateBackend() const {
    // rfind with position 0 can match at the very start only, which makes it a test for a prefix.
    return device_.rfind("brindlecot-state:", 0) == 0;
  }
  bool Local() const { return kind_ == "local"; }

  std::string kind_, device_, gates_;
  // Filled by Queue and emptied of effect by TearDown; a test that deletes a queue itself must
  // take its name out as well.
  std::vector<std::string> queues_;
};

// The first printer observation of `name` from `from` on whose words
// `match` takes.
template <typename Match>
size_t AwaitPrinter(Recorder& recorder, size_t from, const std::string& name,
                    Match match, const std::string& what) {
  // The search includes index from itself, so callers pass the last index plus one to leave that
  // observation out. The Recorder holds its mutex while match runs, so match must not call the
  // recorder, which would lock the same mutex again.
  return recorder.Await(
      from,
      [&](const Observation& seen) {
        return seen.kind == Kind::kPrinter && seen.printer.name == name &&
               match(seen.printer.status);
      },
      what);
}

// The queue is paused before the watch starts, so the word can only come from the full read and
// not from an event.
TEST_F(CupsWatchTest, StartsWithAFullReadInGetPrinterInfosWords) {
  std::string queue = Queue("start");
  MustAdmin({"cupsdisable", queue});
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->mode(), WatchMode::kSubscription);
  size_t snapshot = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(snapshot, Recorder::kNone);
  std::vector<Observation> start = recorder->Seen(0, snapshot + 1);
  // One kPrinter for the one queue, which has no jobs, and then the kSnapshot that closes the read
  // and names what it covered.
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0].kind, Kind::kPrinter);
  EXPECT_EQ(start[0].printer.name, queue);
  EXPECT_EQ(start[0].printer.status, StatusNow(queue));
  EXPECT_TRUE(Has(start[0].printer.status, "paused"));
  EXPECT_EQ(start[1].names, std::vector<std::string>{queue});
  // The mode a watch starts in is asked with mode(); the sink is told only of a change from it.
  EXPECT_TRUE(recorder->Modes().empty());
}

// Each command is followed by its opposite, so every word is seen to come and to go again, and
// each observation is compared with a fresh query before the next command changes the queue.
TEST_F(CupsWatchTest, PausedAndNotAcceptingAndBackAsGetPrinterInfoSaysThem) {
  std::string queue = Queue("state");
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder, false);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  struct Step {
    const char* command;
    const char* word;
    bool present;
  } steps[] = {
      {"cupsdisable", "paused", true},
      {"cupsenable", "paused", false},
      {"cupsreject", "not-accepting", true},
      {"cupsaccept", "not-accepting", false},
  };
  for (const Step& step : steps) {
    MustAdmin({step.command, queue});
    // Goes on behind the last match. From index 0, the step for cupsenable would be met at once by
    // the first read, which dates from before the pause and has no paused either.
    at = AwaitPrinter(
        *recorder, at + 1, queue,
        [&](const std::vector<std::string>& words) {
          // One comparison serves both directions: with present true it waits for the word to
          // appear, with false for it to be gone.
          return Has(words, step.word) == step.present;
        },
        step.command);
    ASSERT_NE(at, Recorder::kNone);
    std::vector<std::string> seen = recorder->At(at).printer.status;
    EXPECT_EQ(seen, StatusNow(queue)) << step.command << ": " << Joined(seen);
  }
}

TEST_F(CupsWatchTest, QueuesAddedAndRemovedWhileEveryQueueIsWatched) {
  std::string before = Queue("there");
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::nullopt, recorder, false);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  // Looks for the one name instead of comparing lists, because a watch of every queue also names
  // queues that this test did not make.
  EXPECT_TRUE(Has(recorder->At(at).names, before.c_str()));

  std::string added = Queue("added");
  // Takes the queue's first observation whatever its words, since its appearance is the point.
  // Starting at the snapshot itself does no harm, as that is no kPrinter observation.
  at = AwaitPrinter(
      *recorder, at, added, [](const auto&) { return true; }, "added");
  ASSERT_NE(at, Recorder::kNone);
  EXPECT_EQ(recorder->At(at).printer.status, StatusNow(added));
  // A watch started now finds it in its snapshot.
  auto later = std::make_shared<Recorder>();
  auto second = Watch(std::nullopt, later, false);
  size_t snapshot = later->AwaitKind(0, Kind::kSnapshot, "a later snapshot");
  ASSERT_NE(snapshot, Recorder::kNone);
  EXPECT_TRUE(Has(later->At(snapshot).names, added.c_str()));

  MustAdmin({"lpadmin", "-x", added});
  // The queue is already deleted, so TearDown must not try it again. It was the last one made, so
  // pop_back drops the right name.
  queues_.pop_back();
  at = recorder->Await(
      at,
      [&](const Observation& seen) {
        return seen.kind == Kind::kRemoved && seen.printerName == added;
      },
      "removed");
  ASSERT_NE(at, Recorder::kNone);
  // The other queue stays.
  for (const Observation& seen : recorder->Seen(at)) {
    EXPECT_FALSE(seen.kind == Kind::kRemoved && seen.printerName == before);
  }
}

// A job's states in the order they were seen, each observation of it.
std::vector<JobStatus> JobSeen(const Recorder& recorder,
                               const std::string& queue, uint32_t id) {
  std::vector<JobStatus> states;
  // Seen() returns a copy made under the recorder's lock, so the walk stays valid while the watch
  // goes on adding observations.
  for (const Observation& seen : recorder.Seen()) {
    if (seen.kind == Kind::kJob && seen.printerName == queue &&
        seen.job.id == id) {
      states.push_back(seen.job);
    }
  }
  return states;
}

std::string Words(const std::vector<JobStatus>& states) {
  std::string words;
  for (const JobStatus& s : states) {
    // The space goes before each word but the first, which gives "processing completed", the form
    // that the job test searches for.
    words += std::string(words.empty() ? "" : " ") + JobStateWord(s.state);
  }
  return words;
}

// Each state once, never back to an earlier one.
void ExpectInOrder(const std::vector<JobStatus>& states) {
  // The place in this list is a state's rank, and ranks must rise strictly. Held, pending,
  // completed has 0, 1, 3 and passes, since a state may be skipped; pending twice has 1, 1 and
  // fails. An empty list passes as well, so callers first await an observation.
  const std::vector<JobState> order = {JobState::kHeld, JobState::kPending,
                                       JobState::kProcessing,
                                       JobState::kCompleted};
  size_t rank = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    size_t r = static_cast<size_t>(
        std::find(order.begin(), order.end(), states[i].state) - order.begin());
    // A state that is not listed, such as kAborted, makes find return the end, which gives rank 4
    // and fails here.
    EXPECT_LT(r, order.size()) << Words(states);
    EXPECT_TRUE(i == 0 || r > rank) << Words(states);
    rank = r;
  }
}

size_t AwaitJob(Recorder& recorder, size_t from, const std::string& queue,
                uint32_t id, JobState state) {
  // Waits for exactly this state. A state that may pass unseen should not be awaited here, because
  // the wait would then run to its full bound and fail.
  return recorder.Await(
      from,
      [&](const Observation& seen) {
        return seen.kind == Kind::kJob && seen.printerName == queue &&
               seen.job.id == id && seen.job.state == state;
      },
      std::string("job ") + std::to_string(id) + " " + JobStateWord(state));
}

// Holds the job back at two points, first by the disabled queue and then by the gate, so that the
// waiting and the printing state each last until the watch has reported them. Afterwards the last
// observation is compared field by field with what QueryJob answers.
TEST_F(CupsWatchTest, AJobOfAnotherProcessIsSeenInEachStateOnceInOrder) {
  std::string queue = Queue("job");
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder);
  // And by a watch of every queue.
  auto everywhere = std::make_shared<Recorder>();
  auto all = Watch(std::nullopt, everywhere);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  ASSERT_NE(everywhere->AwaitKind(0, Kind::kSnapshot, "every queue's"),
            Recorder::kNone);
  // Held back by its queue until it has been seen waiting; held by the
  // printer (a gate) until it has been seen printing, where the rig's
  // backend can.
  MustAdmin({"cupsdisable", queue});
  std::string gate;
  std::string content = "receipt\n";
  // Without the state backend the gate stays empty. The processing state is then not demanded
  // below, as a quick job may leave it before it is seen.
  if (StateBackend()) {
    gate = gates_ + "/" + queue;
    content = "WAIT " + gate + "\n" + content;
  }
  uint32_t id = Lp(queue, content);
  ASSERT_NE(id, 0u);
  // lp's Create-Job makes it held until its document has come; cupsd says
  // nothing when it then waits, GetJob does.
  at = AwaitJob(*recorder, at, queue, id, JobState::kPending);
  ASSERT_NE(at, Recorder::kNone);
  JobStatus waiting;
  SpoolerError error;
  ASSERT_TRUE(
      Answered(brindlecot::QueryJob(Target(), queue, id), &waiting, &error))
      << error.message;
  EXPECT_EQ(waiting.state, JobState::kPending);
  // A waiting job carries the words GetJob gives it: 'paused' only once
  // cupsd has put printer-stopped among its reasons.
  EXPECT_EQ(recorder->At(at).job.printerStatus, waiting.printerStatus);
  MustAdmin({"cupsenable", queue});
  if (!gate.empty()) {
    at = AwaitJob(*recorder, at, queue, id, JobState::kProcessing);
    ASSERT_NE(at, Recorder::kNone);
    // The temporary stream is flushed and closed at the end of this statement, so the gate has its
    // byte before the wait for the job's end begins.
    std::ofstream(gate).put('\n');
  }
  at = AwaitJob(*recorder, at, queue, id, JobState::kCompleted);
  ASSERT_NE(at, Recorder::kNone);

  std::vector<JobStatus> states = JobSeen(*recorder, queue, id);
  ExpectInOrder(states);
  if (!gate.empty()) {
    EXPECT_NE(Words(states).find("processing completed"), std::string::npos)
        << Words(states);
  }
  JobStatus now;
  ASSERT_TRUE(Answered(brindlecot::QueryJob(Target(), queue, id), &now, &error))
      << error.message;
  // The list cannot be empty here: the wait above has found this job completed.
  const JobStatus& last = states.back();
  EXPECT_EQ(last.state, now.state);
  EXPECT_EQ(last.reasons, now.reasons);
  EXPECT_EQ(last.documentName, now.documentName);
  EXPECT_EQ(last.completedAt, now.completedAt);
  // Searches from 0 because the second recorder numbers its observations by itself; at is an index
  // of the first one.
  ASSERT_NE(AwaitJob(*everywhere, 0, queue, id, JobState::kCompleted),
            Recorder::kNone);
  ExpectInOrder(JobSeen(*everywhere, queue, id));
}

TEST_F(CupsWatchTest, AJobToAFailingPrinterEndsAsGetJobSays) {
  if (!StateBackend()) GTEST_SKIP() << "the rig's state backend";
  std::string queue = Queue("fails");
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder);
  ASSERT_NE(recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot"),
            Recorder::kNone);
  uint32_t id = Lp(queue, "FAIL\n");
  // Waits for any finished state, not for kAborted alone, so a job that ends differently fails the
  // comparison below at once instead of using up the whole wait.
  size_t at = recorder->Await(
      0,
      [&](const Observation& seen) {
        return seen.kind == Kind::kJob && seen.job.id == id &&
               brindlecot::IsDone(seen.job.state);
      },
      "the job's end");
  ASSERT_NE(at, Recorder::kNone);
  JobStatus now;
  SpoolerError error;
  ASSERT_TRUE(Answered(brindlecot::QueryJob(Target(), queue, id), &now, &error))
      << error.message;
  EXPECT_EQ(JobStateWord(recorder->At(at).job.state), JobStateWord(now.state));
  EXPECT_EQ(recorder->At(at).job.state, JobState::kAborted);
  EXPECT_EQ(recorder->At(at).job.reasons, now.reasons);
}

// cupsd keeps a backend's -error reasons after the job and drops its
// -report ones with the job's end.
TEST_F(CupsWatchTest, WhatThePrinterReportsBecomesItsWords) {
  if (!StateBackend()) GTEST_SKIP() << "the rig's state backend";
  std::string queue = Queue("reports");
  std::string gate = gates_ + "/" + queue;
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder, false);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  // A step with lines submits them as a job for the state backend to act on. The step without
  // lines submits nothing and instead opens the gate on which the job before it is waiting.
  struct Report {
    std::string lines;
    std::vector<const char*> present, absent;
    bool held;  // by the gate, still printing
  } reports[] = {
      {"STATE: +media-empty-error\n", {"paper-out"}, {"printing"}, false},
      {"STATE: -media-empty-error\nSTATE: +offline-report\nWAIT " + gate + "\n",
       {"printing", "offline"},
       {"paper-out"},
       true},
      {"", {}, {"offline", "printing"}, false},  // the gate opens
  };
  for (const Report& report : reports) {
    if (report.lines.empty()) {
      std::ofstream(gate).put('\n');
    } else {
      ASSERT_NE(Lp(queue, report.lines), 0u);
    }
    // The words must fit together in one observation. In the first step paper-out alone is not
    // enough while printing is still there, so the wait goes on until the job has ended and the
    // error has remained.
    at = AwaitPrinter(
        *recorder, at + 1, queue,
        [&](const std::vector<std::string>& words) {
          for (const char* word : report.present) {
            if (!Has(words, word)) return false;
          }
          for (const char* word : report.absent) {
            if (Has(words, word)) return false;
          }
          return true;
        },
        report.lines.empty() ? "the job's end" : report.lines);
    ASSERT_NE(at, Recorder::kNone);
    EXPECT_EQ(recorder->At(at).printer.status, StatusNow(queue));
  }
}

TEST_F(CupsWatchTest, WatchesOfAServersQueuesShareOneSubscription) {
  std::string queue = Queue("shared");
  std::string other = Queue("other");
  // Taken as a base, since the server may already hold subscriptions; what follows is judged by
  // the difference.
  std::vector<int> before = SubscriptionIds();
  auto first = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, first, false);
  ASSERT_NE(first->AwaitKind(0, Kind::kSnapshot, "the first snapshot"),
            Recorder::kNone);
  // The first snapshot showed the queue enabled. With the pause in between, a joiner that was
  // handed that old read would lack paused and fail below.
  MustAdmin({"cupsdisable", queue});
  size_t paused = AwaitPrinter(
      *first, 0, queue, [](const auto& w) { return Has(w, "paused"); },
      "paused");
  ASSERT_NE(paused, Recorder::kNone);
  std::vector<int> one = SubscriptionIds();
  EXPECT_EQ(one.size(), before.size() + 1);

  // A joiner gets a full read of its own, of what is now, then the events.
  auto second = std::make_shared<Recorder>();
  auto joiner = Watch(std::vector<std::string>{queue}, second, false);
  size_t snapshot = second->AwaitKind(0, Kind::kSnapshot, "the joiner's read");
  ASSERT_NE(snapshot, Recorder::kNone);
  // A snapshot at index 1 means that a single printer observation came before it, so the joiner
  // got one read and not the first watch's history.
  ASSERT_EQ(snapshot, 1u);
  EXPECT_TRUE(Has(second->At(0).printer.status, "paused"));
  EXPECT_EQ(SubscriptionIds(), one);

  // A watch of another queue of the server: the same subscription, and only
  // its own queue's events.
  auto third = std::make_shared<Recorder>();
  auto elsewhere = Watch(std::vector<std::string>{other}, third, false);
  snapshot = third->AwaitKind(0, Kind::kSnapshot, "the other queue's read");
  ASSERT_NE(snapshot, Recorder::kNone);
  EXPECT_EQ(third->At(snapshot).names, std::vector<std::string>{other});
  EXPECT_EQ(SubscriptionIds(), one);
  MustAdmin({"cupsenable", queue});
  for (Recorder* recorder : {first.get(), second.get()}) {
    // Starts at 1 to pass over the first read. For the first recorder, index 0 dates from before
    // the pause and would match without any event.
    EXPECT_NE(AwaitPrinter(
                  *recorder, 1, queue,
                  [](const auto& w) { return !Has(w, "paused"); }, "enabled"),
              Recorder::kNone);
  }
  MustAdmin({"cupsreject", other});
  EXPECT_NE(AwaitPrinter(
                *third, snapshot, other,
                [](const auto& w) { return Has(w, "not-accepting"); },
                "not accepting"),
            Recorder::kNone);
  for (const Observation& seen : third->Seen()) {
    EXPECT_NE(seen.printer.name, queue);
  }
  MustAdmin({"cupsaccept", other});
  // The order is part of the check: with two of three watches gone the list must be unchanged, and
  // with the last one gone it must equal the list from before. The rig is asked right after each
  // reset, so the cancelling has to be over when the destructor returns.
  watch.reset();
  elsewhere.reset();
  EXPECT_EQ(SubscriptionIds(), one);  // the joiner still uses it
  joiner.reset();
  EXPECT_EQ(SubscriptionIds(), before);
}

// The server falls silent instead of refusing connections, so the expected trouble is the timeout
// code together with the wording about the bound.
TEST_F(CupsWatchTest, AStoppedServerIsUnreachableByTheBoundThenReachable) {
  std::string queue = Queue("stopped");
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder, false);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  ASSERT_EQ(Rig("sigstop"), "ok");
  at = recorder->AwaitKind(at, Kind::kUnreachable, "unreachable");
  // The fault lasts until the watch has said so.
  EXPECT_EQ(Rig("sigcont"), "ok");
  // Checked only after the server has been set going again. An ASSERT leaves the test at once, and
  // doing so earlier would leave a halted server to TearDown and to the tests that follow.
  ASSERT_NE(at, Recorder::kNone);
  Observation trouble = recorder->At(at);
  EXPECT_STREQ(ErrorCodeName(trouble.error.code), "ERR_TIMEOUT")
      << trouble.error.message;
  EXPECT_NE(trouble.error.message.find("did not answer within"),
            std::string::npos)
      << trouble.error.message;
  size_t back = recorder->AwaitKind(at, Kind::kReachable, "reachable");
  ASSERT_NE(back, Recorder::kNone);
  // Coming back is followed by a new full read, and this snapshot closes it.
  size_t snapshot = recorder->AwaitKind(back, Kind::kSnapshot, "a snapshot");
  ASSERT_NE(snapshot, Recorder::kNone);
  EXPECT_EQ(recorder->At(snapshot).names, std::vector<std::string>{queue});
  // Once, however long it lasted.
  for (const Observation& seen : recorder->Seen(at + 1, back)) {
    EXPECT_NE(seen.kind, Kind::kUnreachable);
  }
  // The events go on.
  MustAdmin({"cupsdisable", queue});
  EXPECT_NE(AwaitPrinter(
                *recorder, snapshot, queue,
                [](const auto& w) { return Has(w, "paused"); }, "paused"),
            Recorder::kNone);
}

// The print server only: a restart, and a cut during which a job ends.
TEST_F(CupsWatchTest, ARestartAndACutAreUnreachableThenReachableNoEndMissed) {
  if (kind_ != "print-server") GTEST_SKIP() << "the print server";
  std::string queue = Queue("gap");
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{queue}, recorder);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);

  // A restart, cupsd started again once the watch has missed it.
  ASSERT_EQ(Rig("stop-cupsd"), "ok");
  at = recorder->AwaitKind(at, Kind::kUnreachable, "unreachable: restart");
  ASSERT_EQ(Rig("start-cupsd"), "ok");
  ASSERT_NE(at, Recorder::kNone);
  // Printed and not asserted: the test does not fix which error a restart gives, unlike the cut
  // below, which must be a timeout.
  std::cout << "restart: " << ErrorCodeName(recorder->At(at).error.code) << " "
            << recorder->At(at).error.message << std::endl;
  at = recorder->AwaitKind(at, Kind::kReachable, "reachable after restart");
  ASSERT_NE(at, Recorder::kNone);
  at = recorder->AwaitKind(at, Kind::kSnapshot, "a snapshot after restart");
  ASSERT_NE(at, Recorder::kNone);

  // A job that waits, then ends while the link is cut.
  MustAdmin({"cupsdisable", queue});
  uint32_t id = Lp(queue, "ends during the cut\n");
  // Any state of the job will do here; what matters is that the watch knows of it before the link
  // is cut.
  at = recorder->Await(
      at,
      [&](const Observation& seen) {
        return seen.kind == Kind::kJob && seen.job.id == id;
      },
      "the job waiting");
  ASSERT_NE(at, Recorder::kNone);
  ASSERT_EQ(Rig("drop"), "ok");
  at = recorder->AwaitKind(at, Kind::kUnreachable, "unreachable: cut");
  // At() throws for kNone, so the details are looked at only if the observation came. The ASSERT
  // for it waits until the link has been resumed further down.
  if (at != Recorder::kNone) {
    Observation trouble = recorder->At(at);
    std::cout << "cut: " << ErrorCodeName(trouble.error.code) << " "
              << trouble.error.message << std::endl;
    EXPECT_STREQ(ErrorCodeName(trouble.error.code), "ERR_TIMEOUT");
  }
  // The tools reach the server by the admin address, which the cut leaves alone, so the job can
  // print and end while the watch cannot see it.
  MustAdmin({"cupsenable", queue});
  JobStatus ended;
  SpoolerError error;
  SpoolerTarget direct;  // over the socket, past the cut
  direct.server = Env("BRINDLECOT_WATCH_ADMIN_SERVER");
  direct.port = 631;
  direct.user = "root";
  // At most 600 tries with 50 ms between them, so about 30 s besides the queries' own time. If the
  // job is still not done, the ASSERT after the loop stops the test.
  for (int i = 0; i < 600; ++i) {
    ASSERT_TRUE(
        Answered(brindlecot::QueryJob(direct, queue, id), &ended, &error))
        << error.message;
    if (brindlecot::IsDone(ended.state)) break;
    usleep(50000);
  }
  ASSERT_EQ(ended.state, JobState::kCompleted);
  ASSERT_EQ(Rig("resume"), "ok");
  ASSERT_NE(at, Recorder::kNone);
  size_t back = recorder->AwaitKind(at, Kind::kReachable, "reachable");
  ASSERT_NE(back, Recorder::kNone);
  // Searches from the reachable observation on, so an end that was missed during the cut must be
  // told after the link is back.
  EXPECT_NE(AwaitJob(*recorder, back, queue, id, JobState::kCompleted),
            Recorder::kNone);
  std::vector<JobStatus> states = JobSeen(*recorder, queue, id);
  EXPECT_EQ(states.back().state, JobState::kCompleted) << Words(states);
}

// The print server only: a link held across a restart or a reload of
// cupsd that it learns of only once its next request has gone (the relay
// holds cupsd's close until then, as when a server closes an idle
// connection just as a request leaves). A request that is safe to repeat
// goes once more, on a fresh connection, and the answer is the server's.
TEST_F(CupsWatchTest, AHeldLinkTheServerClosedSendsASafeRequestAgainOnce) {
  if (kind_ != "print-server") GTEST_SKIP() << "the print server";
  std::string queue = Queue("held");
  using brindlecot::WatchLink;
  // send makes one request on the link and tells whether the answer was the expected one. Its int
  // is the subscription's id, which only the last two requests need.
  struct Request {
    const char* name;
    std::function<bool(WatchLink&, int, SpoolerError*)> send;
  } requests[] = {
      {"CUPS-Get-Printers",
       [&](WatchLink& link, int, SpoolerError* error) {
         std::vector<brindlecot::QueueAnswer> printers;
         if (!link.ReadPrinters(&printers, error)) return false;
         // An answer alone does not count: the list must hold this test's queue, so an empty or
         // partial one fails.
         for (const brindlecot::QueueAnswer& printer : printers) {
           if (printer.name == queue) return true;
         }
         return false;
       }},
      {"Get-Jobs",
       [&](WatchLink& link, int, SpoolerError* error) {
         std::vector<brindlecot::JobAttributes> jobs;
         return link.ReadJobs(queue, &jobs, error);
       }},
      {"Get-Notifications",
       [](WatchLink& link, int id, SpoolerError* error) {
         brindlecot::EventAnswer answer;
         // cupsd names its notify-get-interval in every answer.
         return link.Events(id, 1, false, &answer, error) ==
                    brindlecot::Answer::kDone &&
                !answer.held;
       }},
      {"Renew-Subscription",
       [](WatchLink& link, int id, SpoolerError* error) {
         return link.Renew(id, 60, error) == brindlecot::Answer::kDone;
       }},
  };
  // Two events times four requests make eight rounds. Each has its own link and subscription, so
  // no round profits from a connection that an earlier one renewed.
  for (const char* between : {"restart", "reload"}) {
    for (const Request& request : requests) {
      SCOPED_TRACE(std::string(request.name) + " after a " + between);
      WatchLink link(Target(), "");
      SpoolerError error;
      ASSERT_TRUE(link.Open(&error)) << error.message;
      int id = 0;
      ASSERT_EQ(link.Subscribe(false, 60, &id, &error),
                brindlecot::Answer::kDone)
          << error.message;
      ASSERT_EQ(Rig(std::string("hold-and-") + between), "ok");
      // Must be asked without waiting. The rig answers only once the request has gone, and that is
      // the next line; Rig() would block here for an answer that could not come yet.
      RigMeanwhile("resume-once-sent");
      bool answered = request.send(link, id, &error);
      // Read before the request's result is judged, so the pending answer is used up and cannot be
      // taken for that of the next round's command.
      EXPECT_EQ(RigAnswer(), "ok");
      EXPECT_TRUE(answered)
          << ErrorCodeName(error.code) << " " << error.message;
      // Uses the same link and id once more, so the subscription must have outlived the restart or
      // reload.
      EXPECT_TRUE(link.Cancel(id, &error)) << error.message;
    }
  }
}

// The print server only: a queue whose policy asks everyone for a valid
// account, printer queries included.
TEST_F(CupsWatchTest, CredentialsRefusedAreUnreachableWithTheirCode) {
  if (kind_ != "print-server") GTEST_SKIP() << "the print server";
  std::string queue = Env("BRINDLECOT_WATCH_AUTH_QUEUE");
  // The valid password comes first, which shows that the queue answers at all before the same
  // setup is tried without a password and with a wrong one.
  struct Case {
    std::optional<std::string> password;
    const char* code;  // none: it answers
  } cases[] = {
      {Target().password, nullptr},
      {std::nullopt, "ERR_AUTH_REQUIRED"},
      {std::string("not-the-password-5d1e"), "ERR_ACCESS_DENIED"},
  };
  for (const Case& c : cases) {
    auto recorder = std::make_shared<Recorder>();
    // Built by hand and not with Watch(), because that takes its password and time bound from
    // Target(), and both must differ here.
    WatchRequest request;
    request.names = std::vector<std::string>{queue};
    request.printers = *request.names;
    request.intervalMs = 100;
    SpoolerTarget target = Target();
    target.password = c.password;
    // PAM takes its time over a wrong password.
    target.timeoutMs = brindlecot::kDefaultTimeoutMs;
    auto started = brindlecot::StartPrinterWatch(target, request, recorder);
    ASSERT_TRUE(started.ok());
    // A row without a code expects an ordinary start. continue then passes over the checks that
    // need an error.
    if (c.code == nullptr) {
      size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
      ASSERT_NE(at, Recorder::kNone);
      EXPECT_EQ(recorder->At(at).names, std::vector<std::string>{queue});
      continue;
    }
    size_t at = recorder->AwaitKind(0, Kind::kUnreachable, c.code);
    ASSERT_NE(at, Recorder::kNone);
    Observation trouble = recorder->At(at);
    EXPECT_STREQ(ErrorCodeName(trouble.error.code), c.code)
        << trouble.error.message;
    // The password tried is an unusual string, so finding any part of its beginning in the message
    // would show that the error text quotes it.
    EXPECT_EQ(trouble.error.message.find("not-the-password"),
              std::string::npos);
  }
}

// A cupsd with MaxSubscriptions 2.
TEST_F(CupsWatchTest, AThirdSubscriptionRefusedIsPollingWithTheSameEvents) {
  if (kind_ != "limit") GTEST_SKIP() << "a cupsd with MaxSubscriptions 2";
  std::vector<std::string> queues = {Queue("one"), Queue("two"),
                                     Queue("three")};
  std::vector<std::shared_ptr<Recorder>> recorders;
  std::vector<std::unique_ptr<PrinterWatch>> watches;
  // Three intervals: three subscriptions, as three tills would make.
  uint32_t intervalMs = 100;
  for (const std::string& queue : queues) {
    recorders.push_back(std::make_shared<Recorder>());
    // The intervals become 100, 101 and 102 ms, which differ just enough to keep the three watches
    // from sharing one subscription.
    watches.push_back(Watch(std::vector<std::string>{queue}, recorders.back(),
                            true, intervalMs++));
    // Each watch is waited for before the next one starts. So the first two surely hold the
    // subscriptions, and it is the third that meets the limit.
    ASSERT_NE(recorders.back()->AwaitKind(0, Kind::kSnapshot, queue),
              Recorder::kNone);
  }
  EXPECT_TRUE(recorders[0]->Modes().empty());
  EXPECT_TRUE(recorders[1]->Modes().empty());
  // The refusal reaches the sink as a single change of mode and not as trouble: the watch goes on
  // and polls.
  EXPECT_EQ(recorders[2]->Modes(), std::vector<WatchMode>{WatchMode::kPolling});
  EXPECT_EQ(SubscriptionIds().size(), 2u);

  Recorder& polled = *recorders[2];
  size_t at = AwaitPrinter(
      polled, 0, queues[2], [](const auto&) { return true; }, "the read");
  MustAdmin({"cupsreject", queues[2]});
  // Only one word is awaited at a time, and the search moves on behind each match, so the later
  // wait for its absence cannot be met by the first read.
  at = AwaitPrinter(
      polled, at + 1, queues[2],
      [](const auto& w) { return Has(w, "not-accepting"); }, "not-accepting");
  ASSERT_NE(at, Recorder::kNone);
  EXPECT_EQ(polled.At(at).printer.status, StatusNow(queues[2]));
  MustAdmin({"cupsaccept", queues[2]});
  at = AwaitPrinter(
      polled, at + 1, queues[2],
      [](const auto& w) { return !Has(w, "not-accepting"); }, "accepting");
  ASSERT_NE(at, Recorder::kNone);

  MustAdmin({"cupsdisable", queues[2]});
  uint32_t id = Lp(queues[2], "polled\n");
  ASSERT_NE(polled.Await(
                at,
                [&](const Observation& seen) {
                  return seen.kind == Kind::kJob && seen.job.id == id;
                },
                "the job waiting"),
            Recorder::kNone);
  MustAdmin({"cupsenable", queues[2]});
  // The processing state is not demanded, since a poll sees just the state of its moment and a
  // short job can print between two of them. ExpectInOrder allows such a gap.
  EXPECT_NE(AwaitJob(polled, at, queues[2], id, JobState::kCompleted),
            Recorder::kNone);
  // Nothing repeated that did not change.
  ExpectInOrder(JobSeen(polled, queues[2], id));
  watches.clear();
  // Expects no subscription at all, not a return to an earlier list, so any other holder on this
  // server would fail the test.
  EXPECT_TRUE(SubscriptionIds().empty());
}

// LPrint's printer through its own URI: a long poll.
class PrinterAppWatchTest : public CupsWatchTest {
 protected:
  void SetUp() override {
    CupsWatchTest::SetUp();
    // GTEST_SKIP in the base returns only from the base's SetUp, so this one has to ask before it
    // goes on.
    if (IsSkipped()) return;
    if (kind_ != "app") GTEST_SKIP() << "a printer application";
    uri_ = Env("BRINDLECOT_WATCH_APP_URI");
  }
  std::string uri_;
};

TEST_F(PrinterAppWatchTest, MediaOutAndBackComeByLongPoll) {
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{uri_}, recorder);
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->mode(), WatchMode::kLongPoll);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  EXPECT_EQ(recorder->At(at).names, std::vector<std::string>{uri_});
  // Media out comes first, so the loop expects a loaded printer at its start and puts the media
  // back in its second turn.
  for (bool out : {true, false}) {
    ASSERT_EQ(Rig(out ? "media-out" : "media-in"), "ok");
    at = AwaitPrinter(
        *recorder, at + 1, uri_,
        [&](const auto& w) { return Has(w, "paper-out") == out; },
        out ? "paper-out" : "paper back");
    ASSERT_NE(at, Recorder::kNone);
    EXPECT_EQ(recorder->At(at).printer.status, StatusNow(uri_));
  }
  // Unlike the job test below, this allows changes of mode to be told, as long as each one names
  // the long poll.
  for (WatchMode mode : recorder->Modes()) {
    EXPECT_EQ(mode, WatchMode::kLongPoll);
  }
}

TEST_F(PrinterAppWatchTest, AJobIsSeenToItsEndByLongPoll) {
  auto recorder = std::make_shared<Recorder>();
  auto watch = Watch(std::vector<std::string>{uri_}, recorder);
  size_t at = recorder->AwaitKind(0, Kind::kSnapshot, "the snapshot");
  ASSERT_NE(at, Recorder::kNone);
  std::string zpl = "^XA^FO50,50^FDwatched^FS^XZ\n";
  brindlecot::JobOptions options;
  options.documentName = "watched label";
  options.documentFormat = "application/vnd.zebra-zpl";
  uint32_t id = 0;
  SpoolerError error;
  // The size is passed with the pointer, since the data goes out as bytes and not as a string
  // ended by a null. The id is filled in only by a successful answer, so the test stops here on
  // failure.
  ASSERT_TRUE(Answered(
      brindlecot::SubmitRawJob(Target(), uri_,
                               reinterpret_cast<const uint8_t*>(zpl.data()),
                               zpl.size(), options),
      &id, &error))
      << error.message;
  // The job was submitted after the snapshot had come, so searching from there cannot miss it.
  at = AwaitJob(*recorder, at, uri_, id, JobState::kCompleted);
  ASSERT_NE(at, Recorder::kNone);
  EXPECT_EQ(recorder->At(at).job.documentName,
            std::optional<std::string>("watched label"));
  std::vector<JobStatus> states = JobSeen(*recorder, uri_, id);
  // Which states are seen depends on how fast the printer is, so they are printed for the log and
  // only their order is asserted.
  std::cout << "LPrint job: " << Words(states) << std::endl;
  ExpectInOrder(states);
  EXPECT_EQ(watch->mode(), WatchMode::kLongPoll);
  EXPECT_TRUE(recorder->Modes().empty());
}

}  // namespace
