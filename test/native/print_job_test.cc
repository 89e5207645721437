/*
 * Sends raw bytes through RawDataToPrinter to the simulated spooler and checks both the answer and
 * the trail left behind: the calls in order, the job record and the open handles. A good run opens
 * the printer, probes its driver for the datatype, starts a document, writes until all bytes are
 * taken, ends it and closes. The simulator's state is shared between steps, so the table tests
 * reset it, add a printer and only then inject a fault. Faults are queued by function name and may
 * let some calls pass first.
 */
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "spooler/print_job.h"
#include "test/native/seam_result.h"
#include "test/native/sim_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Seven bytes, a length the write sizes below are worked out from. The zero in the middle shows
// that the data travels by length and is not cut off like a C string.
const std::vector<uint8_t> kBytes = {0x1B, 0x40, 0x00, 'H', 'i', 0x0A, 0xFF};

// On the job's own handle.
const Calls kProbe = {"GetPrinterDriverW", "GetPrinterDriverW"};

// Joins the lists in the order given and keeps repeats, because the expected logs depend on both:
// the probe, for one, is the same name twice.
Calls Concat(std::initializer_list<Calls> parts) {
  Calls all;
  for (const auto& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

class PrintJobTest : public SimulatorTest {
 protected:
  bool Print(const std::wstring& printer, std::string* errorOut) {
    // The caller's text is put into the error beforehand and copied back afterwards. A success
    // must leave it as it was and a failure must replace it, so a test can tell the two apart by
    // the text alone.
    brindlecot::SpoolerError error{brindlecot::ErrorCode::kJobFailed,
                                   *errorOut};
    bool printed = Answered(brindlecot::RawDataToPrinter(
                                kTarget, printer, kBytes.data(), kBytes.size()),
                            &error);
    *errorOut = error.message;
    return printed;
  }
};

TEST_F(PrintJobTest, SubmitsTheBytesAsOneRawDocument) {
  spoolersim::AddPrinter(L"Office");
  std::string error = "left alone on success";
  ASSERT_TRUE(Print(L"Office", &error));
  EXPECT_EQ(error, "left alone on success");

  // Compares the complete log, so an extra call, a missing one or a changed order fails the test.
  EXPECT_EQ(spoolersim::Calls(), Concat({{"OpenPrinterW"},
                                         kProbe,
                                         {"StartDocPrinterW", "WritePrinter",
                                          "EndDocPrinter", "ClosePrinter"}}));
  auto jobs = spoolersim::Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer, L"Office");
  EXPECT_EQ(jobs[0].docName, L"Raw print document");
  EXPECT_EQ(jobs[0].datatype, L"RAW");
  EXPECT_EQ(jobs[0].data, kBytes);
  // The braces make a list with one element, the number 7, and not seven zeros. All the data went
  // out in a single write.
  EXPECT_EQ(jobs[0].writeSizes, std::vector<uint64_t>{kBytes.size()});
  EXPECT_TRUE(jobs[0].ended);
}

TEST_F(PrintJobTest, DatatypeFollowsTheDriverVersion) {
  // Only version 4 gets XPS_PASS. The entry for 5 shows that the test is for equality and not for
  // "4 or later".
  const std::pair<DWORD, std::wstring> cases[] = {
      {0, L"RAW"}, {2, L"RAW"}, {3, L"RAW"}, {4, L"XPS_PASS"}, {5, L"RAW"}};
  for (const auto& [version, datatype] : cases) {
    spoolersim::Reset();
    spoolersim::AddPrinter(L"P", spoolersim::WithDriverVersion(version));
    std::string error;
    ASSERT_TRUE(Print(L"P", &error)) << error;
    EXPECT_EQ(spoolersim::Jobs().at(0).datatype, datatype) << version;
  }
}

TEST_F(PrintJobTest, AFailedProbeLeavesRawAndTheJobGoesOn) {
  const struct {
    // The probe calls GetPrinterDriverW twice, first for the size and then for the record. A skip
    // of 0 hits the first call and a skip of 1 the second.
    const char* what;
    std::function<void()> inject;
  } cases[] = {
      {"size query leaves another code",
       [] { spoolersim::FailNext("GetPrinterDriverW", 87, 0); }},
      {"fill query fails",
       [] { spoolersim::FailNext("GetPrinterDriverW", 6, 1); }},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    // A version 4 driver would give XPS_PASS if the probe worked, so finding RAW below proves the
    // fallback. With version 3 the test could not tell the difference.
    spoolersim::AddPrinter(L"V4", spoolersim::WithDriverVersion(4));
    c.inject();
    std::string error;
    ASSERT_TRUE(Print(L"V4", &error)) << c.what;
    EXPECT_EQ(spoolersim::Jobs().at(0).datatype, L"RAW") << c.what;
    EXPECT_EQ(spoolersim::OpenHandles(), 0u) << c.what;
  }
}

// What became of the job a failure left.
enum class Outcome { kNoJob, kEnded, kWithdrawn, kDropped };

Outcome OutcomeOf(const spoolersim::Job& job) {
  // Ended is looked at first, so a job with both flags would count as ended. Dropped means neither
  // flag is set: the document was begun and then left behind when the handle closed.
  if (job.ended) return Outcome::kEnded;
  return job.aborted ? Outcome::kWithdrawn : Outcome::kDropped;
}

// Each failure: its text, the calls made (so that clean-up happens in order
// and the code is read before it), and what became of the job.
struct FailureCase {
  const char* what;
  std::function<void()> inject;
  // Compared whole and not just by its beginning, so wording added after the system's text would
  // fail too.
  std::string text;
  Calls calls;
  Outcome job;
};

TEST_F(PrintJobTest, EveryFailureReleasesTheHandleAndSaysWhy) {
  const Calls start = Concat({{"OpenPrinterW"}, kProbe, {"StartDocPrinterW"}});
  // The abort has to come while the handle is still open, hence before ClosePrinter, and
  // EndDocPrinter must not appear at all.
  const Calls withdrawn =
      Concat({start, {"WritePrinter", "AbortPrinter", "ClosePrinter"}});
  const FailureCase cases[] = {
      {"unknown printer",
       [] { spoolersim::Reset(); },
       "OpenPrinterW failed: The printer name is invalid.",
       {"OpenPrinterW"},
       Outcome::kNoJob},
      {"open refused",
       [] { spoolersim::FailNext("OpenPrinterW", 5); },
       "OpenPrinterW failed: Access is denied.",
       {"OpenPrinterW"},
       Outcome::kNoJob},
      {"code without text",
       [] { spoolersim::FailNext("OpenPrinterW", 9999); },
       "OpenPrinterW failed: Windows printer error 9999",
       {"OpenPrinterW"},
       Outcome::kNoJob},
      {"start refused", [] { spoolersim::FailNext("StartDocPrinterW", 1804); },
       "StartDocPrinterW failed: The specified datatype is invalid.",
       Concat({start, {"ClosePrinter"}}), Outcome::kNoJob},
      // Nothing of a job that failed half-way may print: it is withdrawn,
      // never ended.
      {"write fails", [] { spoolersim::FailNext("WritePrinter", 112); },
       "WritePrinter failed: There is not enough space on the disk.", withdrawn,
       Outcome::kWithdrawn},
      {"write fails after a part was taken",
       [] {
         // The first write takes 3 of the 7 bytes. The skip of 1 below spares that write and fails
         // the second one, which is why WritePrinter appears twice in the expected calls.
         spoolersim::ShortWrite(3);
         spoolersim::FailNext("WritePrinter", 112, 1);
       },
       "WritePrinter failed: There is not enough space on the disk.",
       Concat(
           {start,
            {"WritePrinter", "WritePrinter", "AbortPrinter", "ClosePrinter"}}),
       Outcome::kWithdrawn},
      {"write fails and so does the withdrawal",
       [] {
         spoolersim::FailNext("WritePrinter", 112);
         // The abort is still attempted and still logged, but its failure must not replace the
         // reason already found: the text expected is that of WritePrinter.
         spoolersim::FailNext("AbortPrinter", 6);
       },
       "WritePrinter failed: There is not enough space on the disk.", withdrawn,
       Outcome::kDropped},
      {"a write accepts nothing", [] { spoolersim::ShortWrite(0); },
       "WritePrinter wrote fewer bytes than requested", withdrawn,
       Outcome::kWithdrawn},
      {"end of document fails",
       [] { spoolersim::FailNext("EndDocPrinter", 6); },
       "EndDocPrinter failed: The handle is invalid.",
       Concat({start, {"WritePrinter", "EndDocPrinter", "ClosePrinter"}}),
       Outcome::kDropped},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Office");
    c.inject();
    // Has to be overwritten, otherwise a caller would report the reason of some former failure.
    std::string error = "stale text from an earlier job";
    EXPECT_FALSE(Print(L"Office", &error)) << c.what;
    EXPECT_EQ(error, c.text) << c.what;
    EXPECT_EQ(spoolersim::Calls(), c.calls) << c.what;
    EXPECT_EQ(spoolersim::OpenHandles(), 0u) << c.what;
    auto jobs = spoolersim::Jobs();
    // A failure in opening or starting leaves no job record, so an empty list is an outcome of its
    // own here and not an error of the test.
    EXPECT_EQ(jobs.empty() ? Outcome::kNoJob : OutcomeOf(jobs[0]), c.job)
        << c.what;
    if (!jobs.empty()) {
      // Whatever way the job failed, it must not remain in the queue where it could still print.
      EXPECT_FALSE(jobs[0].queued) << c.what;
    }
  }
}

TEST_F(PrintJobTest, APartialWriteIsFollowedByTheRest) {
  const struct {
    std::vector<DWORD> accepted;  // by the first writes, in order
    // What each write should request, namely the bytes still left. Accepting 1, 1 and 4 of 7 gives
    // requests of 7, 6, 5 and 1, and the last one is taken in full.
    std::vector<uint64_t> asked;
  } cases[] = {
      {{3}, {7, 4}},
      {{1, 1, 4}, {7, 6, 5, 1}},
      {{6}, {7, 1}},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Office");
    // The limits queue up and are used one per write. When they run out, a write takes all it is
    // offered.
    for (DWORD count : c.accepted) spoolersim::ShortWrite(count);
    std::string error;
    EXPECT_TRUE(Print(L"Office", &error)) << error;
    const spoolersim::Job job = spoolersim::Jobs().at(0);
    EXPECT_EQ(job.writeSizes, c.asked);
    // The sizes alone would also fit if the same bytes were sent again from the start. Equal data
    // shows that the pointer moved along with the count.
    EXPECT_EQ(job.data, kBytes);
    EXPECT_TRUE(job.ended);
  }
}

TEST_F(PrintJobTest, RefusedArgumentsMakeNoSpoolerCall) {
  spoolersim::AddPrinter(L"Office");
  const uint8_t byte = 0x41;
  const struct {
    const uint8_t* data;
    // WritePrinter counts in 32 bits. 0x100000000 is one more than that can hold and would turn
    // into 0 if it were cut down, so it must be refused beforehand. The null pointer with the same
    // length shows that the check for missing data comes first.
    uint64_t length;
    const char* text;
  } cases[] = {
      {nullptr, 1, "buff parameter cannot be zero-length"},
      {&byte, 0, "buff parameter cannot be zero-length"},
      {nullptr, 0x100000000ull, "buff parameter cannot be zero-length"},
      {&byte, 0x100000000ull,
       "Print buffer exceeds Windows spooler size limits"},
      {&byte, UINT64_MAX, "Print buffer exceeds Windows spooler size limits"},
  };
  for (const auto& c : cases) {
    brindlecot::SpoolerError error;
    // The oversized lengths are never read: one real byte stands behind them.
    EXPECT_FALSE(Answered(
        brindlecot::RawDataToPrinter(kTarget, L"Office", c.data, c.length),
        &error));
    EXPECT_EQ(error.code, brindlecot::ErrorCode::kInvalidArgument);
    EXPECT_EQ(error.message, c.text);
  }
  // Checking comes before opening: not even OpenPrinterW is in the log.
  EXPECT_TRUE(spoolersim::Calls().empty());
}

TEST_F(PrintJobTest, TheLargestJobReachesTheSpoolerInOneWrite) {
  spoolersim::AddPrinter(L"Office");
  // The simulator reads only the 4 bytes it is told to accept, then none.
  spoolersim::ShortWrite(4);
  // Accepting nothing ends the loop, since asking again might never finish. The claimed length is
  // far larger than kBytes, so only the 4 bytes accepted before may be touched.
  spoolersim::ShortWrite(0);
  brindlecot::SpoolerError error;
  EXPECT_FALSE(Answered(brindlecot::RawDataToPrinter(
                            kTarget, L"Office", kBytes.data(), 0xFFFFFFFFull),
                        &error));
  EXPECT_EQ(error.message, "WritePrinter wrote fewer bytes than requested");
  // 0xFFFFFFFF is the largest length allowed, and it is offered whole. After 4 bytes are taken,
  // 0xFFFFFFFB remain for the second request.
  EXPECT_EQ(spoolersim::Jobs().at(0).writeSizes,
            (std::vector<uint64_t>{0xFFFFFFFFull, 0xFFFFFFFBull}));
  EXPECT_TRUE(spoolersim::Jobs().at(0).aborted);
}

TEST_F(PrintJobTest, ExhaustedMemoryStillClosesEveryHandle) {
  // Inside the probe the job's handle is open; while a text is composed none
  // is.
  const struct {
    const char* function;
    unsigned skip;
  } cases[] = {{"GetPrinterDriverW", 0},
               {"GetPrinterDriverW", 1},
               {"StartDocPrinterW", 0},
               {"FormatMessageW", 0}};
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Office");
    // Gives the last case its failure text to compose, without which FormatMessageW would not be
    // reached. The other cases throw before any write.
    spoolersim::FailNext("WritePrinter", 5);
    spoolersim::ThrowNext(c.function, c.skip);
    std::string error;
    // The exception must come out of the call as it is, and not be turned into an ordinary failure
    // with a text.
    EXPECT_THROW(Print(L"Office", &error), std::bad_alloc) << c.function;
    EXPECT_EQ(spoolersim::OpenHandles(), 0u) << c.function;
  }
}

}  // namespace
