// Jobs on the simulated Windows spooler: their ids, what GetJobW's status bits
// become, a job that leaves the queue, cancelling, and the codes of failures.
#include <winspool.h>

#include <functional>
#include <string>
#include <vector>

#include "spooler/jobs.h"
#include "test/native/seam_result.h"
#include "test/native/sim_fixture.h"

namespace {

using brindlecot::ErrorCode;
using brindlecot::JobState;
using brindlecot::JobStatus;
using brindlecot::SpoolerError;

// Six bytes behind a valid pointer. The zero-length case below therefore passes real data with a
// length of 0, so only the length can be what is refused.
const std::vector<uint8_t> kBytes = {0x1B, 0x40, 'J', 'o', 'b', 0x0A};

// Each helper expects its call to succeed and hands back the plain value, so a test reads as a
// sequence of spooler events. Tests about failures call Answered themselves, because they need the
// error it fills in.
class JobsTest : public SimulatorTest {
 protected:
  // The base class sets up the simulator first, then the one printer the helpers name is added. A
  // test that calls Reset loses that printer and has to add it again before it submits.
  void SetUp() override {
    SimulatorTest::SetUp();
    spoolersim::AddPrinter(L"Till");
  }

  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value, which a
  // function returning an id cannot do. After a failed submission the test goes on with whatever
  // id holds, which starts at 0.
  uint32_t Submit(const std::string& name = "Receipt 42") {
    uint32_t id = 0;
    SpoolerError error;
    EXPECT_TRUE(
        Answered(brindlecot::SubmitRawJob(kTarget, L"Till", kBytes.data(),
                                          kBytes.size(), {name, std::nullopt}),
                 &id, &error))
        << error.message;
    return id;
  }

  // A job that is no longer in the queue still counts as a successful answer here. It comes back
  // with the state kUnknown, so this helper also serves the tests of jobs that have left.
  JobStatus Query(uint32_t id) {
    JobStatus status;
    SpoolerError error;
    EXPECT_TRUE(
        Answered(brindlecot::QueryJob(kTarget, L"Till", id), &status, &error))
        << error.message;
    return status;
  }

  std::vector<JobStatus> List() {
    std::vector<JobStatus> jobs;
    SpoolerError error;
    EXPECT_TRUE(Answered(brindlecot::ListJobs(kTarget, L"Till"), &jobs, &error))
        << error.message;
    return jobs;
  }

  // False is an ordinary answer, meaning that this call deleted nothing. A real failure to cancel
  // trips the expectation inside instead.
  bool Cancel(uint32_t id) {
    bool canceled = false;
    SpoolerError error;
    EXPECT_TRUE(Answered(brindlecot::CancelPrintJob(kTarget, L"Till", id),
                         &canceled, &error))
        << error.message;
    return canceled;
  }
};

// No text may read as if the failed call had succeeded.
void ExpectNoSuccessText(const std::string& message) {
  EXPECT_FALSE(message.empty());
  // Windows has a text for code 0 too, "The operation completed successfully.", which would be
  // absurd after "failed:". The search is case-sensitive, so "Success" does not match
  // "successfully" and both words are looked for.
  EXPECT_EQ(message.find("Success"), std::string::npos) << message;
  EXPECT_EQ(message.find("successfully"), std::string::npos) << message;
}

TEST_F(JobsTest, ASubmittedJobHasTheSpoolersIdAndItsName) {
  // Ids start at 1 in a fresh simulator and count up, which is why the later Query(2) finds the
  // second job.
  EXPECT_EQ(Submit(), 1u);
  EXPECT_EQ(Submit("Étiquette \xF0\x9F\x93\xA6"), 2u);
  auto jobs = spoolersim::Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].docName, L"Receipt 42");
  // The name goes in as UTF-8 and reaches the spooler as UTF-16. The four bytes F0 9F 93 A6 are
  // U+1F4E6, which lies above U+FFFF and so becomes the surrogate pair D83D DCE6. Query has to
  // turn it back into the same four bytes.
  EXPECT_EQ(jobs[1].docName, L"\xC9tiquette \xD83D\xDCE6");
  EXPECT_EQ(jobs[1].data, kBytes);
  EXPECT_TRUE(jobs[1].ended);

  JobStatus status = Query(2);
  EXPECT_EQ(status.id, 2u);
  EXPECT_EQ(status.documentName, "Étiquette \xF0\x9F\x93\xA6");
  EXPECT_EQ(status.state, JobState::kPending);
  EXPECT_FALSE(status.completedAt);
}

TEST_F(JobsTest, SubmitFailuresCarryTheirCause) {
  const struct {
    const char* what;
    // Runs after the printer has been added, so a case can either queue a fault or, as the first
    // one does, reset the simulator and take the printer away again.
    std::function<void()> inject;
    // For opening and starting, the Windows code decides: 5 from OpenPrinterW is kAccessDenied.
    // Once the document has begun the code no longer matters, so the same 5 from WritePrinter is
    // kJobFailed.
    ErrorCode code;
    std::string text;
    // True where the job must have been aborted. A failed EndDocPrinter is the exception among the
    // late failures: it is not followed by a withdrawal.
    bool withdrawn;
  } cases[] = {
      {"unknown printer", [] { spoolersim::Reset(); },
       ErrorCode::kPrinterNotFound,
       "OpenPrinterW failed: The printer name is invalid.", false},
      {"access denied", [] { spoolersim::FailNext("OpenPrinterW", 5); },
       ErrorCode::kAccessDenied, "OpenPrinterW failed: Access is denied.",
       false},
      {"spooler stopped", [] { spoolersim::FailNext("OpenPrinterW", 1722); },
       ErrorCode::kSpoolerUnavailable,
       "OpenPrinterW failed: Windows printer error 1722", false},
      {"memory", [] { spoolersim::FailNext("StartDocPrinterW", 8); },
       ErrorCode::kOutOfMemory, "StartDocPrinterW failed: ", false},
      {"pending deletion",
       [] { spoolersim::FailNext("StartDocPrinterW", 1905); },
       ErrorCode::kPrinterNotAccepting, "StartDocPrinterW failed: ", false},
      {"write fails", [] { spoolersim::FailNext("WritePrinter", 112); },
       ErrorCode::kJobFailed,
       "WritePrinter failed: There is not enough space on the disk.", true},
      {"write fails with a code of access",
       [] { spoolersim::FailNext("WritePrinter", 5); }, ErrorCode::kJobFailed,
       "WritePrinter failed: Access is denied.", true},
      {"a write accepts nothing", [] { spoolersim::ShortWrite(0); },
       ErrorCode::kJobFailed, "WritePrinter wrote fewer bytes than requested",
       true},
      {"end of document fails",
       [] { spoolersim::FailNext("EndDocPrinter", 6); }, ErrorCode::kJobFailed,
       "EndDocPrinter failed: The handle is invalid.", false},
  };
  for (const auto& c : cases) {
    // Empties the job list as well, so jobs[0] below belongs to this case and not to an earlier
    // one.
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Till");
    c.inject();
    // An arbitrary value no submission here would return. It must survive the call, since a
    // failure may not write an id.
    uint32_t id = 77;
    SpoolerError error;
    EXPECT_FALSE(
        Answered(brindlecot::SubmitRawJob(kTarget, L"Till", kBytes.data(),
                                          kBytes.size(), {"R", std::nullopt}),
                 &id, &error))
        << c.what;
    EXPECT_EQ(id, 77u) << c.what;
    EXPECT_EQ(error.code, c.code) << c.what;
    // rfind with position 0 can match only at the very start, so this is a "starts with" test.
    // Entries that end in "failed: " leave the system's own wording open.
    EXPECT_EQ(error.message.rfind(c.text, 0), 0u)
        << c.what << ": " << error.message;
    auto jobs = spoolersim::Jobs();
    // No job at all counts as not withdrawn, which covers the cases that fail before a document is
    // started.
    EXPECT_EQ(!jobs.empty() && jobs[0].aborted, c.withdrawn) << c.what;
    if (!jobs.empty()) {
      // A withdrawn job must not be ended too, because ending it would hand the half-written
      // document over for printing.
      EXPECT_FALSE(jobs[0].ended && c.withdrawn) << c.what;
    }
  }

  // An empty job is refused as a bad argument although the pointer is good.
  SpoolerError error;
  uint32_t id = 0;
  EXPECT_FALSE(
      Answered(brindlecot::SubmitRawJob(kTarget, L"Till", kBytes.data(), 0,
                                        {"R", std::nullopt}),
               &id, &error));
  EXPECT_EQ(error.code, ErrorCode::kInvalidArgument);
  EXPECT_EQ(error.message, "buff parameter cannot be zero-length");
}

TEST_F(JobsTest, StatusBitsBecomeStatesAndTheirWordsReasons) {
  const struct {
    DWORD bits;
    JobState state;
    // Reasons follow the order of the bits, lowest first, not the order in which a case writes
    // them: JOB_STATUS_PRINTED with JOB_STATUS_DELETING gives "deleting" before "printed". Where
    // bits disagree about the state, stopped beats held and processing, and completed beats
    // canceled.
    std::vector<std::string> reasons;
  } cases[] = {
      {0, JobState::kPending, {}},
      {JOB_STATUS_RESTART, JobState::kPending, {"restart"}},
      {JOB_STATUS_PAUSED, JobState::kHeld, {"paused"}},
      {JOB_STATUS_SPOOLING, JobState::kProcessing, {"spooling"}},
      {JOB_STATUS_PRINTING, JobState::kProcessing, {"printing"}},
      {JOB_STATUS_ERROR | JOB_STATUS_PRINTING,
       JobState::kStopped,
       {"error", "printing"}},
      {JOB_STATUS_OFFLINE, JobState::kStopped, {"offline"}},
      {JOB_STATUS_PAPEROUT, JobState::kStopped, {"paper-out"}},
      {JOB_STATUS_USER_INTERVENTION, JobState::kStopped, {"user-intervention"}},
      {JOB_STATUS_BLOCKED_DEVQ, JobState::kStopped, {"blocked"}},
      {JOB_STATUS_PAUSED | JOB_STATUS_PAPEROUT,
       JobState::kStopped,
       {"paused", "paper-out"}},
      {JOB_STATUS_DELETING, JobState::kCanceled, {"deleting"}},
      {JOB_STATUS_DELETED, JobState::kCanceled, {"deleted"}},
      {JOB_STATUS_PRINTED, JobState::kCompleted, {"printed"}},
      {JOB_STATUS_COMPLETE, JobState::kCompleted, {"complete"}},
      // Windows deletes a printed job that it does not keep.
      {JOB_STATUS_PRINTED | JOB_STATUS_DELETING,
       JobState::kCompleted,
       {"deleting", "printed"}},
      {0x2000 | 0x4000, JobState::kPending, {"retained", "rendering-locally"}},
  };
  // One job serves all cases. SetJobStatus replaces the bits instead of adding to them, otherwise
  // the reasons of earlier cases would pile up in the later ones.
  uint32_t id = Submit();
  for (const auto& c : cases) {
    spoolersim::SetJobStatus(id, c.bits, std::nullopt);
    JobStatus status = Query(id);
    EXPECT_EQ(status.state, c.state) << std::hex << c.bits;
    EXPECT_EQ(status.reasons, c.reasons) << std::hex << c.bits;
    // Status bits alone yield reasons, not a message; the message needs a text from the spooler.
    EXPECT_FALSE(status.message) << std::hex << c.bits;
  }
}

TEST_F(JobsTest, TheJobsTextIsTheMessageAndThePrinterSaysItsStatus) {
  spoolersim::PrinterOptions options;
  options.status = PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_OFFLINE;
  // Adding a printer under a name already in use replaces the one the fixture made, so Till now
  // has these status bits.
  spoolersim::AddPrinter(L"Till", options);
  uint32_t id = Submit();
  spoolersim::SetJobStatus(id, JOB_STATUS_PAPEROUT, L"Tray 2 is empty");
  JobStatus status = Query(id);
  EXPECT_EQ(status.message, "Tray 2 is empty");
  // The printer's own condition is reported apart from the job's reasons. The job has only the
  // paper-out bit, while the printer shows offline as well.
  EXPECT_EQ(status.printerStatus,
            (std::vector<std::string>{"paper-out", "offline"}));
  // An empty text is treated like a missing one, so callers do not receive a message with nothing
  // in it.
  spoolersim::SetJobStatus(id, 0, L"");
  EXPECT_FALSE(Query(id).message);
}

TEST_F(JobsTest, AJobThatLeftTheQueueIsUnknownNotAnError) {
  const struct {
    const char* what;
    // Takes the id because only the first case really removes the job. The other two leave it in
    // the simulated queue and make just the next GetJobW call fail.
    std::function<void(uint32_t)> leave;
  } cases[] = {
      {"printed and removed", [](uint32_t id) { spoolersim::RemoveJob(id); }},
      {"Windows no longer finds it",
       [](uint32_t) { spoolersim::FailNext("GetJobW", 87); }},
      // Wine forgets a job once it has handed it on, and says nothing.
      {"Wine no longer finds it",
       [](uint32_t) { spoolersim::FailNext("GetJobW", 0); }},
  };
  for (const auto& c : cases) {
    uint32_t id = Submit();
    c.leave(id);
    JobStatus status = Query(id);
    EXPECT_EQ(status.id, id) << c.what;
    EXPECT_EQ(status.state, JobState::kUnknown) << c.what;
    // With no record to read there is nothing but the id the caller asked about, so the name stays
    // unset instead of becoming an empty string.
    EXPECT_FALSE(status.documentName) << c.what;
    EXPECT_TRUE(status.reasons.empty()) << c.what;
  }
  // An id that was never given out gets the same answer as one whose job has left.
  EXPECT_EQ(Query(999).state, JobState::kUnknown);
}

TEST_F(JobsTest, AJobChangesAndLeavesBetweenQueries) {
  uint32_t id = Submit();
  // Each query asks GetJobW twice: for the size, then for the record.
  spoolersim::SetJobStatus(id, JOB_STATUS_PRINTING, std::nullopt, "GetJobW", 2);
  // The number counts GetJobW calls let through before the change shows. Calls 1 and 2 serve the
  // first query, 3 and 4 see the job printing, and call 5 finds nothing. Both calls of one query
  // thus see the same state; a change in how often a query asks would shift these numbers.
  spoolersim::RemoveJob(id, "GetJobW", 4);
  EXPECT_EQ(Query(id).state, JobState::kPending);
  EXPECT_EQ(Query(id).state, JobState::kProcessing);
  EXPECT_EQ(Query(id).state, JobState::kUnknown);
}

TEST_F(JobsTest, TheListHoldsTheQueuesJobsNotDoneInItsOrder) {
  EXPECT_TRUE(List().empty());
  // Declarators are initialised from left to right, so the jobs are queued in the order written.
  uint32_t first = Submit("first"), printed = Submit("printed"),
           gone = Submit("gone"), held = Submit("held");
  spoolersim::SetJobStatus(printed, JOB_STATUS_PRINTED, std::nullopt);
  spoolersim::RemoveJob(gone);
  spoolersim::SetJobStatus(held, JOB_STATUS_PAUSED, L"held by the clerk");
  spoolersim::AddPrinter(L"Other");
  uint32_t other = 0;
  SpoolerError error;
  // A job on another printer, queued last, to show that listing Till does not pick up its
  // neighbours.
  ASSERT_TRUE(Answered(
      brindlecot::SubmitRawJob(kTarget, L"Other", kBytes.data(), kBytes.size(),
                               {"elsewhere", std::nullopt}),
      &other, &error));

  auto jobs = List();
  // Of the four jobs on Till, one is printed and one is removed, which leaves the first and the
  // held one. A job marked printed is still in the spooler's queue, so it has to be filtered out
  // by its state.
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].id, first);
  EXPECT_EQ(jobs[0].documentName, "first");
  EXPECT_EQ(jobs[0].state, JobState::kPending);
  EXPECT_EQ(jobs[1].id, held);
  EXPECT_EQ(jobs[1].state, JobState::kHeld);
  EXPECT_EQ(jobs[1].message, "held by the clerk");
}

TEST_F(JobsTest, CancelDeletesOnlyAJobThatHasNotEnded) {
  uint32_t id = Submit();
  EXPECT_TRUE(Cancel(id));
  EXPECT_TRUE(spoolersim::Jobs().at(0).canceled);
  // The simulator logs calls by name. This count is the baseline for the checks below that no
  // further delete was tried.
  EXPECT_EQ(CountOf(spoolersim::Calls(), "SetJobW"), 1u);
  EXPECT_FALSE(Cancel(id));  // already gone
  EXPECT_FALSE(Cancel(999));

  uint32_t printed = Submit();
  spoolersim::SetJobStatus(printed, JOB_STATUS_PRINTED, std::nullopt);
  uint32_t deleting = Submit();
  spoolersim::SetJobStatus(deleting, JOB_STATUS_DELETING, std::nullopt);
  EXPECT_FALSE(Cancel(printed));
  EXPECT_FALSE(Cancel(deleting));
  // Still one: the repeated cancel, the unknown id, the printed job and the one being deleted were
  // all settled by looking at the job, without SetJobW.
  EXPECT_EQ(CountOf(spoolersim::Calls(), "SetJobW"), 1u);

  // Gone between the look and the delete, on Windows and on Wine.
  for (DWORD code : {87u, 0u}) {
    // The new job is pending, so the look finds it and SetJobW is reached and fails. These two
    // codes mean the job is gone and give false, whereas code 5 from the same call is an error in
    // the next test.
    uint32_t late = Submit();
    spoolersim::FailNext("SetJobW", code);
    EXPECT_FALSE(Cancel(late)) << code;
  }
}

TEST_F(JobsTest, AFailingCallFailsTheQueryWithItsCause) {
  const struct {
    const char* call;
    DWORD code;
    unsigned skip;
    // Codes are sorted into causes the same way whichever call returns them: 5 is kAccessDenied
    // and 1722 kSpoolerUnavailable. Code 0 depends on the call: from GetJobW it means an unknown
    // job, but from EnumJobsW it is a failure with a text of its own.
    ErrorCode cause;
    std::string text;
  } cases[] = {
      {"OpenPrinterW", 5, 0, ErrorCode::kAccessDenied,
       "OpenPrinterW failed: Access is denied."},
      {"OpenPrinterW", 1722, 0, ErrorCode::kSpoolerUnavailable,
       "OpenPrinterW failed: Windows printer error 1722"},
      {"GetJobW", 5, 0, ErrorCode::kAccessDenied,
       "GetJobW failed: Access is denied."},
      {"GetJobW", 14, 0, ErrorCode::kOutOfMemory, "GetJobW failed: "},
      {"GetPrinterW", 6, 0, ErrorCode::kSpoolerError,
       "GetPrinterW failed: The handle is invalid."},
      {"EnumJobsW", 1722, 0, ErrorCode::kSpoolerUnavailable,
       "EnumJobsW failed: "},
      {"EnumJobsW", 0, 0, ErrorCode::kSpoolerError,
       "EnumJobsW failed: the spooler listed no jobs and gave no reason"},
      {"SetJobW", 5, 0, ErrorCode::kAccessDenied,
       "SetJobW failed: Access is denied."},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Till");
    // Submitted before any fault is queued, because a submission also opens the printer and would
    // use up a fault meant for the query.
    uint32_t id = Submit();
    const std::string call = c.call;
    // Collects the operations that actually reach the failing call. OpenPrinterW is used by all
    // three, GetPrinterW by the query and the list, GetJobW by the query and the cancel, EnumJobsW
    // only by the list and SetJobW only by the cancel.
    std::vector<std::function<bool(SpoolerError*)>> queries;
    if (call != "EnumJobsW" && call != "SetJobW") {
      // Captures id by reference, which is fine only because the queries run within this same
      // round of the loop.
      queries.push_back([&](SpoolerError* error) {
        JobStatus status;
        return Answered(brindlecot::QueryJob(kTarget, L"Till", id), &status,
                        error);
      });
    }
    if (call != "GetJobW" && call != "SetJobW") {
      queries.push_back([](SpoolerError* error) {
        std::vector<JobStatus> jobs;
        return Answered(brindlecot::ListJobs(kTarget, L"Till"), &jobs, error);
      });
    }
    if (call != "EnumJobsW" && call != "GetPrinterW") {
      queries.push_back([&](SpoolerError* error) {
        bool canceled = false;
        return Answered(brindlecot::CancelPrintJob(kTarget, L"Till", id),
                        &canceled, error);
      });
    }
    for (const auto& query : queries) {
      // Queued again for each query, since a fault is spent by the call it hits. Without this the
      // second query would succeed.
      spoolersim::FailNext(c.call, c.code, c.skip);
      SpoolerError error;
      EXPECT_FALSE(query(&error)) << c.call << " " << c.code;
      EXPECT_EQ(error.code, c.cause) << c.call << " " << c.code;
      EXPECT_EQ(error.message.rfind(c.text, 0), 0u) << error.message;
      ExpectNoSuccessText(error.message);
    }
  }
}

}  // namespace
