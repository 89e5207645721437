// Exhausted memory, one allocation at a time: this binary replaces operator
// new with a countdown that is armed only around a call of
// brindlecot::RawDataToPrinter (or one of its text functions) on the test
// thread. Each run lets the n-th allocation throw std::bad_alloc, for n = 0, 1,
// 2, ... until a run completes without reaching it. After every run no printer
// handle and no system message buffer may be left, and the exception must be
// the one that left the call.
//
// The simulated Win32 calls are linked through --wrap (cmake/hardening.cmake)
// so that the countdown pauses inside them: the real system never throws a
// C++ exception, and only the module's own allocations are under test.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/sim/sim_control.h"
#include "spooler/jobs.h"
#include "spooler/print_job.h"
#include "spooler/printers.h"
#include "spooler/spooler_target.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"
#include "test/native/seam_result.h"

namespace {

const brindlecot::SpoolerTarget kTarget{};

// -1: disarmed; otherwise the number of allocations still allowed.
thread_local long allowed = -1;
// A depth, not a flag, so that when one wrapped call runs inside another the countdown resumes at
// the end of the outermost one.
thread_local int paused = 0;
// Set at the moment an allocation is made to fail. FailEachAllocation compares it with whether an
// exception arrived, which tells a swallowed failure from a run that never reached the n-th
// allocation.
thread_local bool fired = false;

// Serves the replaced operators new. With `allowed` at 2, two allocations pass (2 to 1, 1 to 0)
// and the third throws; while disarmed or paused, requests go to malloc without being counted.
void* Allocate(std::size_t size) {
  if (allowed >= 0 && paused == 0) {
    if (allowed == 0) {
      // Disarmed before the throw, so one run has one failure: destructors and handlers that
      // allocate while the exception unwinds get their memory.
      allowed = -1;
      fired = true;
      throw std::bad_alloc();
    }
    --allowed;
  }
  // malloc(0) may return null, which the next line would take for exhausted memory, while operator
  // new owes its caller a non-null pointer even for size 0.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

// Suspends the countdown for a scope; the destructor restores it however the scope is left.
struct Pause {
  Pause() { ++paused; }
  ~Pause() { --paused; }
};

}  // namespace

// The replacement holds for the whole program, gtest, the simulator and static initializers
// included. They are unaffected because `allowed` is -1 from constant initialization on, except
// while a call under test runs on its own thread.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The non-throwing form counts down as well. A failure here reaches the caller as null with
// `fired` set, so FailEachAllocation still expects std::bad_alloc to leave the call; a caller that
// falls back quietly is reported.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
// Memory from Allocate comes from malloc, so each form of delete, the sized ones included, has to
// be replaced along with new and end in free.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}

// Each simulated call runs with the countdown paused.
#define PAUSED_CALL(ret, name, params, args) \
  extern "C" ret __real_##name params;       \
  extern "C" ret __wrap_##name params {      \
    Pause pause;                             \
    return __real_##name args;               \
  }

// The included list is expanded through PAUSED_CALL. For a listed call X, the linker's --wrap
// sends references to X to __wrap_X, defined here, and __real_X to the simulator's own definition;
// a listed call without its --wrap option would not link.
#define BRINDLECOT_WIN32_CALL PAUSED_CALL
#include "platform/sim/win32_calls.inc"
#undef BRINDLECOT_WIN32_CALL

namespace {

// Seven bytes, more than the 2 and 3 given to ShortWrite below, with a zero byte inside, so the
// length must travel separately from the data.
const std::vector<uint8_t> kBytes = {0x1B, 0x40, 'H', 'i', 0x0A, 0x00, 0xFF};
// Long enough that no string of it fits in a small-string buffer.
const std::wstring kPrinter =
    L"Label printer on the second floor, by the stairs";

// One situation for RawDataToPrinter. `arrange` runs again before each run, since the Reset ahead
// of it clears the previous setup; `what` labels failures and the printed counts.
struct Scenario {
  const char* what;
  std::function<void()> arrange;  // after Reset; may add printers and faults
};

const Scenario kScenarios[] = {
    {"the job succeeds", [] { spoolersim::AddPrinter(kPrinter); }},
    {"a version-4 driver",
     [] {
       spoolersim::AddPrinter(kPrinter, spoolersim::WithDriverVersion(4));
     }},
    {"no such printer", [] {}},
    {"a code without text",
     [] { spoolersim::SetMessage(ERROR_INVALID_PRINTER_NAME, std::nullopt); }},
    {"start refused",
     [] {
       spoolersim::AddPrinter(kPrinter);
       spoolersim::FailNext("StartDocPrinterW", ERROR_INVALID_DATATYPE);
     }},
    {"write fails",
     [] {
       spoolersim::AddPrinter(kPrinter);
       spoolersim::FailNext("WritePrinter", ERROR_DISK_FULL);
     }},
    {"end of document fails",
     [] {
       spoolersim::AddPrinter(kPrinter);
       spoolersim::FailNext("EndDocPrinter", ERROR_INVALID_HANDLE);
     }},
    {"short write",
     [] {
       spoolersim::AddPrinter(kPrinter);
       spoolersim::ShortWrite(2);
     }},
    {"a system text with trailing white space beyond the Latin-1 range",
     [] {
       // No printer is added, so the name lookup fails with this code. The 300 letters force the
       // text onto the heap, and U+3000 and U+2028 lie above 0xFF, so trimming has to recognize
       // white space past Latin-1.
       spoolersim::SetMessage(ERROR_INVALID_PRINTER_NAME,
                              std::wstring(300, L'x') + L"\x3000\x2028\r\n");
     }},
};

class AllocationFailureTest : public ::testing::Test {
 protected:
  void SetUp() override { spoolersim::Reset(); }

  // Runs `call` once with each allocation failing in turn, then once with
  // none failing; returns how many allocations the call made.
  template <typename Call>
  long FailEachAllocation(const char* what,
                          const std::function<void()>& arrange, Call call) {
    // There is no upper limit: the loop relies on the call making a finite, repeatable number of
    // allocations. A call that makes 3 fails at n = 0, 1 and 2, completes at n = 3, and 3 is
    // returned.
    for (long n = 0;; ++n) {
      // Starting from the same state keeps the n-th allocation the same one from run to run, and
      // renews one-shot faults that the previous run used up.
      spoolersim::Reset();
      arrange();
      fired = false;
      bool threw = false;
      // Armed last, so that nothing allocated by Reset or `arrange` is counted.
      allowed = n;
      try {
        call();
      } catch (const std::bad_alloc&) {
        threw = true;
      } catch (...) {
        // Must come before ADD_FAILURE, whose message allocates and could otherwise throw from
        // within the handler.
        allowed = -1;
        ADD_FAILURE() << what << ": allocation " << n
                      << " let another exception out";
        return n;
      }
      // A run that completes leaves the countdown at zero or more; without this, gtest's own
      // allocations below would fail instead.
      allowed = -1;
      // Checked after the completing run too, so the path without a failed allocation must also
      // give back its handles and buffers.
      bool clean = spoolersim::OpenHandles() == 0 &&
                   spoolersim::OpenMessageBuffers() == 0;
      EXPECT_TRUE(clean) << what << ": allocation " << n << " left "
                         << spoolersim::OpenHandles()
                         << " printer handle(s) and "
                         << spoolersim::OpenMessageBuffers()
                         << " message buffer(s)";
      // The n-th allocation was never reached, so n is the number the call made. A std::bad_alloc
      // seen here did not come from the countdown.
      if (!fired) {
        EXPECT_FALSE(threw) << what;
        return n;
      }
      EXPECT_TRUE(threw) << what << ": allocation " << n
                         << " failed but the call went on as if it had not";
      // Here n is where the run stopped, not a full count. If it is 0, the callers' check for more
      // than 0 reports a second failure.
      if (!clean || !threw) return n;  // one report per fault is enough
    }
  }
};

TEST_F(AllocationFailureTest, EveryAllocationOfAJobMayFail) {
  long total = 0;
  for (const Scenario& scenario : kScenarios) {
    // Answered runs inside the armed call, so whatever it allocates while unpacking the result is
    // counted and made to fail as well.
    long count = FailEachAllocation(scenario.what, scenario.arrange, [&] {
      brindlecot::SpoolerError error;
      Answered(brindlecot::RawDataToPrinter(kTarget, kPrinter, kBytes.data(),
                                            kBytes.size()),
               &error);
    });
    total += count;
    std::printf("  %-68s %2ld allocations\n", scenario.what, count);
  }
  // The probe's buffer and the texts allocate; a countdown that saw nothing
  // would prove nothing.
  EXPECT_GT(total, 20);
}

TEST_F(AllocationFailureTest, EveryAllocationOfAPrinterQueryMayFail) {
  const std::function<void()> printers = [] {
    spoolersim::AddPrinter(kPrinter, spoolersim::WithDriverVersion(4));
    spoolersim::PrinterOptions network;
    network.attributes = PRINTER_ATTRIBUTE_NETWORK;
    spoolersim::AddPrinter(L"\\\\print-server\\" + kPrinter, network);
    spoolersim::SetDefault(kPrinter);
  };
  // `printers` is captured by value, so this setup owns its copy. The printer added during the
  // enumeration makes a buffer size asked for beforehand too small, which leads into the retry
  // path.
  const std::function<void()> growing = [printers] {
    printers();
    spoolersim::AddPrinterDuring("EnumPrintersW", kPrinter + L" (added)", {},
                                 1);
  };
  // Serves both ListPrinters and DescribePrinter, so it sets faults on the calls of both. The
  // 300-letter text makes the error message allocate.
  const std::function<void()> failing = [printers] {
    printers();
    spoolersim::FailNext("GetPrinterW", ERROR_ACCESS_DENIED, 1);
    spoolersim::FailNext("EnumPrintersW", ERROR_ACCESS_DENIED, 1);
    spoolersim::SetMessage(ERROR_ACCESS_DENIED, std::wstring(300, L'x'));
  };
  const std::function<void()> noDefault = [] {
    spoolersim::AddPrinter(kPrinter);
  };
  // `arrange` refers to the locals above, which outlive the loop; `call` holds its own copy, since
  // the lambdas are temporaries.
  const struct {
    const char* what;
    const std::function<void()>& arrange;
    std::function<void()> call;
  } cases[] = {
      {"ListPrinters", printers,
       [] {
         // Declared inside the call, so each run starts with empty results and filling them falls
         // under the countdown.
         std::vector<brindlecot::PrinterEntry> list;
         brindlecot::SpoolerError error;
         Answered(brindlecot::ListPrinters(kTarget), &list, &error);
       }},
      {"ListPrinters, the list growing", growing,
       [] {
         std::vector<brindlecot::PrinterEntry> list;
         brindlecot::SpoolerError error;
         Answered(brindlecot::ListPrinters(kTarget), &list, &error);
       }},
      {"ListPrinters, refused", failing,
       [] {
         std::vector<brindlecot::PrinterEntry> list;
         brindlecot::SpoolerError error;
         Answered(brindlecot::ListPrinters(kTarget), &list, &error);
       }},
      {"FindDefaultPrinter", printers,
       [] {
         std::optional<std::string> name;
         brindlecot::SpoolerError error;
         Answered(brindlecot::FindDefaultPrinter(kTarget), &name, &error);
       }},
      {"DescribePrinter", printers,
       [] {
         brindlecot::PrinterDetails details;
         brindlecot::SpoolerError error;
         Answered(brindlecot::DescribePrinter(kTarget, kPrinter), &details,
                  &error);
       }},
      {"DescribePrinter, no default", noDefault,
       [] {
         brindlecot::PrinterDetails details;
         brindlecot::SpoolerError error;
         Answered(brindlecot::DescribePrinter(kTarget, kPrinter), &details,
                  &error);
       }},
      {"DescribePrinter, refused", failing,
       [] {
         brindlecot::PrinterDetails details;
         brindlecot::SpoolerError error;
         Answered(brindlecot::DescribePrinter(kTarget, kPrinter), &details,
                  &error);
       }},
  };
  for (const auto& c : cases) {
    long count = FailEachAllocation(c.what, c.arrange, c.call);
    std::printf("  %-68s %2ld allocations\n", c.what, count);
    // Zero would mean that the first run completed without the countdown seeing an allocation, so
    // the case had tested nothing.
    EXPECT_GT(count, 0) << c.what;
  }
}

TEST_F(AllocationFailureTest, EveryAllocationOfTheJobFunctionsMayFail) {
  // Two jobs in the queue, one with a status text long enough to be
  // allocated.
  const std::function<void()> queue = [] {
    spoolersim::AddPrinter(kPrinter);
    uint32_t id = 0;
    brindlecot::SpoolerError error;
    for (int i = 0; i < 2; ++i) {
      Answered(brindlecot::SubmitRawJob(kTarget, kPrinter, kBytes.data(),
                                        kBytes.size(),
                                        {std::string(40, 'd'), std::nullopt}),
               &id, &error);
    }
    // Relies on the simulator numbering jobs from 1 after Reset, as do the query and cancel calls
    // below, which ask for job 1.
    spoolersim::SetJobStatus(1, JOB_STATUS_PAPEROUT, std::wstring(60, L's'));
  };
  const std::function<void()> writeFails = [] {
    spoolersim::AddPrinter(kPrinter);
    // The first write takes 3 of the 7 bytes; the fault, which lets one call pass, then meets the
    // write for the remaining 4.
    spoolersim::ShortWrite(3);
    spoolersim::FailNext("WritePrinter", ERROR_DISK_FULL, 1);
  };
  const std::function<void()> refused = [queue] {
    queue();
    spoolersim::FailNext("GetJobW", ERROR_ACCESS_DENIED, 1);
    spoolersim::FailNext("EnumJobsW", ERROR_ACCESS_DENIED, 1);
    spoolersim::FailNext("SetJobW", ERROR_ACCESS_DENIED);
  };
  // The calls fail while the error code is ERROR_SUCCESS, so the functions must report a failure
  // for which the system names no reason.
  const std::function<void()> gone = [queue] {
    queue();
    spoolersim::FailNext("GetJobW", ERROR_SUCCESS);
    spoolersim::FailNext("EnumJobsW", ERROR_SUCCESS);
  };
  const auto submit = [] {
    uint32_t id = 0;
    brindlecot::SpoolerError error;
    Answered(brindlecot::SubmitRawJob(kTarget, kPrinter, kBytes.data(),
                                      kBytes.size(),
                                      {std::string(40, 'd'), std::nullopt}),
             &id, &error);
  };
  const auto query = [] {
    brindlecot::JobStatus status;
    brindlecot::SpoolerError error;
    Answered(brindlecot::QueryJob(kTarget, kPrinter, 1), &status, &error);
  };
  const auto list = [] {
    std::vector<brindlecot::JobStatus> jobs;
    brindlecot::SpoolerError error;
    Answered(brindlecot::ListJobs(kTarget, kPrinter), &jobs, &error);
  };
  // Canceling changes the queue, but each run gets job 1 back through Reset and `arrange`.
  const auto cancel = [] {
    bool canceled = false;
    brindlecot::SpoolerError error;
    Answered(brindlecot::CancelPrintJob(kTarget, kPrinter, 1), &canceled,
             &error);
  };
  const struct {
    const char* what;
    const std::function<void()>& arrange;
    std::function<void()> call;
  } cases[] = {
      {"SubmitRawJob", queue, submit},
      {"SubmitRawJob, the write failing after a part", writeFails, submit},
      {"QueryJob", queue, query},
      {"QueryJob, refused", refused, query},
      {"QueryJob, the job gone", gone, query},
      {"ListJobs", queue, list},
      {"ListJobs, refused", refused, list},
      {"ListJobs, no reason given", gone, list},
      {"CancelPrintJob", queue, cancel},
      {"CancelPrintJob, refused", refused, cancel},
  };
  for (const auto& c : cases) {
    long count = FailEachAllocation(c.what, c.arrange, c.call);
    std::printf("  %-68s %2ld allocations\n", c.what, count);
    EXPECT_GT(count, 0) << c.what;
  }
}

TEST_F(AllocationFailureTest, EveryAllocationOfTheTextsMayFail) {
  const std::function<void()> nothing = [] {};
  // Code 4000 has a text only in this setup; with `nothing` the same code takes the numbered
  // fallback. The 500 units of U+00FC become 1000 bytes of UTF-8, and the trailing " \r\n" is
  // trimmed.
  const std::function<void()> longText = [] {
    spoolersim::SetMessage(4000, std::wstring(500, L'\xFC') + L" \r\n");
  };
  // Made before the countdown is armed: only the functions' own allocations
  // are counted.
  const std::string utf8 = std::string(100, 'a') + "\xC3\xBC\xFF";
  // Ends in a high surrogate without its partner, as `utf8` ends in a byte that UTF-8 never
  // contains, so both conversions also meet ill-formed input under the countdown.
  const std::wstring utf16 = std::wstring(100, L'a') + L"\xD800";
  const struct {
    const char* what;
    const std::function<void()>& arrange;
    std::function<void()> call;
  } cases[] = {
      {"Utf8ToWide", nothing,
       [&] { (void)brindlecot::Utf8ToWide(utf8, "printer name"); }},
      {"WideToUtf8", nothing, [&] { brindlecot::WideToUtf8(utf16); }},
      {"FormatWindowsError, a text", longText,
       [] { brindlecot::FormatWindowsError(4000); }},
      {"FormatWindowsError, the fallback", nothing,
       [] { brindlecot::FormatWindowsError(4000); }},
      {"ApiError", longText,
       [] { brindlecot::ApiError("WritePrinter failed", 4000); }},
  };
  for (const auto& c : cases) {
    EXPECT_GT(FailEachAllocation(c.what, c.arrange, c.call), 0) << c.what;
  }
}

}  // namespace
