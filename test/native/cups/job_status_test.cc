// A CUPS job in script's terms, from what cupsd says about it.
#include "spooler/cups/job_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brindlecot {
namespace {

// Builds job attributes by hand, passes them through ToJobStatus and compares the fields that come
// back, then checks IsQueueUri against a table of URIs and queue names. Job() supplies a filled-in
// record, and a test changes just the attributes it is about, so a difference in the result can be
// traced to them. The numbers are IPP's job-state values, 3 to 9.
constexpr int kPending = 3, kHeld = 4, kProcessing = 5, kStopped = 6,
              kCanceled = 7, kAborted = 8, kCompleted = 9;

// completedAt is set whatever the state, so a pending or held job carries a time that ToJobStatus
// has to leave out.
JobAttributes Job(int state, std::vector<std::string> reasons = {"none"}) {
  JobAttributes job;
  job.id = 12;
  job.state = state;
  job.stateReasons = std::move(reasons);
  job.name = "receipt";
  job.completedAt = 1700000000;
  return job;
}

TEST(JobStatusTest, EveryJobStateHasItsWord) {
  // 0 lies outside IPP's 3 to 9 and has to give kUnknown, not a neighbouring state.
  const std::pair<int, JobState> states[] = {
      {kPending, JobState::kPending},       {kHeld, JobState::kHeld},
      {kProcessing, JobState::kProcessing}, {kStopped, JobState::kStopped},
      {kCanceled, JobState::kCanceled},     {kAborted, JobState::kAborted},
      {kCompleted, JobState::kCompleted},   {0, JobState::kUnknown},
  };
  for (const auto& [ipp, state] : states) {
    EXPECT_EQ(ToJobStatus(Job(ipp)).state, state) << ipp;
  }
}

// cupsd 2.4.2 leaves processing-to-stop-point on ended jobs; on a job that
// is still being cancelled it is current.
TEST(JobStatusTest, ReasonsAreCurrentOnly) {
  struct Case {
    int state;
    std::vector<std::string> reasons, expected;
  };
  // The dropped reason stands alone, last and first in the three ended rows, so its position must
  // not matter. "none" is IPP's keyword for having no reasons and gives an empty list.
  const Case cases[] = {
      {kCompleted, {"processing-to-stop-point"}, {}},
      {kCanceled,
       {"job-canceled-by-user", "processing-to-stop-point"},
       {"job-canceled-by-user"}},
      {kAborted,
       {"processing-to-stop-point", "aborted-by-system"},
       {"aborted-by-system"}},
      {kProcessing,
       {"job-printing", "processing-to-stop-point"},
       {"job-printing", "processing-to-stop-point"}},
      {kHeld, {"job-hold-until-specified"}, {"job-hold-until-specified"}},
      {kPending, {"none"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToJobStatus(Job(c.state, c.reasons)).reasons, c.expected)
        << c.state;
  }
}

// The job's own attributes say what its printer said while it printed, and
// that its queue is stopped; nothing else is asked.
TEST(JobStatusTest, PrinterStatusAndMessageAreTheJobsOwn) {
  JobAttributes printing = Job(kProcessing, {"job-printing"});
  printing.printerReasons = {"media-empty-error"};
  printing.printerMessage = "The printer may not exist";
  JobStatus seen = ToJobStatus(printing);
  // The vectors compare in order: the word for the job's own state comes before the one from
  // media-empty-error.
  EXPECT_EQ(seen.printerStatus,
            (std::vector<std::string>{"printing", "paper-out"}));
  EXPECT_EQ(seen.message, "The printer may not exist");

  struct Case {
    const char* what;
    JobAttributes job;
    std::vector<std::string> words;
  };
  // Copied after printerReasons is set, so "paper-out" stays while "printing" goes with the state.
  JobAttributes held = printing;
  held.state = kHeld;
  held.stateReasons = {"job-hold-until-specified"};
  const Case waiting[] = {
      {"never printed", Job(kPending), {}},
      {"waits in a stopped queue",
       Job(kPending, {"printer-stopped"}),
       {"paused"}},
      {"held after it printed: what its printer said then",
       held,
       {"paper-out"}},
  };
  for (const Case& c : waiting) {
    JobStatus status = ToJobStatus(c.job);
    EXPECT_EQ(status.printerStatus, c.words) << c.what;
    EXPECT_FALSE(status.completedAt.has_value()) << c.what;
  }

  // Done: what the printer said then is not its status now; the message
  // is the spooler's last, kept; the completion time is in milliseconds.
  JobAttributes ended = printing;
  // Only the state changes; printerReasons still holds media-empty-error, so the empty status
  // below comes from the job having ended.
  ended.state = kAborted;
  JobStatus done = ToJobStatus(ended);
  EXPECT_TRUE(done.printerStatus.empty());
  EXPECT_EQ(done.message, "The printer may not exist");
  // The product, 1700000000000, doesn't fit in 32 bits, hence the int64_t operand.
  EXPECT_EQ(done.completedAt, int64_t{1700000000} * 1000);

  JobAttributes quiet = Job(kCompleted);
  quiet.name.reset();
  JobStatus plain = ToJobStatus(quiet);
  EXPECT_FALSE(plain.message.has_value());
  EXPECT_FALSE(plain.documentName.has_value());
  // The job is still completed, but a time of 0 means none is known and must not come out as 1970.
  quiet.completedAt = 0;
  EXPECT_FALSE(ToJobStatus(quiet).completedAt.has_value());
}

TEST(JobStatusTest, AJobBelongsToTheQueueItsPrinterUriNames) {
  struct Case {
    const char* uri;
    const char* queue;
    bool same;
  };
  // Case is ignored, an instance after the slash in the queue name is left out, and %C3%A9 is
  // decoded to its two UTF-8 bytes before comparing. "receipts2" guards against a prefix match. An
  // empty URI names no queue and so rules none out.
  const Case cases[] = {
      {"ipp://localhost/printers/receipts", "receipts", true},
      {"ipp://localhost:631/printers/Receipts", "receipts", true},
      {"ipp://localhost/classes/front", "front", true},
      {"ipp://localhost/printers/receipts", "receipts/narrow", true},
      {"ipp://localhost/printers/caf%C3%A9", "caf\xC3\xA9", true},
      {"ipp://localhost/printers/receipts", "labels", false},
      {"ipp://localhost/printers/receipts2", "receipts", false},
      {"ipp://localhost/jobs/12", "receipts", false},
      {"", "receipts", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsQueueUri(c.uri, c.queue), c.same) << c.uri << " " << c.queue;
  }
}

}  // namespace
}  // namespace brindlecot
