// Calls a test stops inside the simulator: they stay stopped on their own
// threads until released, the calls after the count pass, and a reset lets
// every one of them go.
#include <windows.h>
#include <winspool.h>

#include <atomic>
#include <thread>
#include <vector>

#include "test/native/sim_fixture.h"

namespace {

// Generous: only a broken block makes a test wait this long.
constexpr unsigned kPatienceMs = 10000;

bool ListPrinters() {
  DWORD needed = 0, returned = 0;
  BYTE buffer[512];
  return EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer, sizeof buffer,
                       &needed, &returned) != FALSE;
}

class SimulatorBlockingTest : public SimulatorTest {
 protected:
  // Starts `count` threads that each make `call` once; `done` counts those
  // that returned and `succeeded` those whose call succeeded.
  template <typename Call>
  void Start(unsigned count, Call call) {
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this, call] {
        bool ok = call();
        succeeded_ += ok;
        ++done_;
      });
    }
  }
  void Join() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
  }
  void TearDown() override {
    spoolersim::Reset();  // a failed test leaves no thread stopped
    Join();
    SimulatorTest::TearDown();
  }

  std::vector<std::thread> threads_;
  std::atomic<unsigned> done_{0};
  std::atomic<unsigned> succeeded_{0};
};

TEST_F(SimulatorBlockingTest, TheNextCountCallsStopUntilReleased) {
  spoolersim::AddPrinter(L"P");
  spoolersim::BlockCalls("EnumPrintersW", 3);
  Start(3, ListPrinters);
  ASSERT_TRUE(spoolersim::AwaitBlocked("EnumPrintersW", 3, kPatienceMs));

  // Past the count, calls pass, on any thread, while the three stay stopped.
  EXPECT_TRUE(ListPrinters());
  EXPECT_TRUE(ListPrinters());
  EXPECT_EQ(spoolersim::BlockedCount("EnumPrintersW"), 3u);
  EXPECT_EQ(done_, 0u);

  spoolersim::ReleaseCalls("EnumPrintersW");
  Join();
  EXPECT_EQ(succeeded_, 3u);
  EXPECT_EQ(spoolersim::BlockedCount("EnumPrintersW"), 0u);
}

TEST_F(SimulatorBlockingTest, EveryCallStopsUntilItsFunctionIsReleased) {
  spoolersim::AddPrinter(L"P");
  spoolersim::SetDefault(L"P");
  spoolersim::BlockCalls("EnumPrintersW");
  spoolersim::BlockCalls("GetDefaultPrinterW");
  Start(8, ListPrinters);
  Start(2, [] {
    wchar_t name[8];
    DWORD size = 8;
    return GetDefaultPrinterW(name, &size) != FALSE;
  });
  ASSERT_TRUE(spoolersim::AwaitBlocked("EnumPrintersW", 8, kPatienceMs));
  ASSERT_TRUE(spoolersim::AwaitBlocked("GetDefaultPrinterW", 2, kPatienceMs));

  // Releasing one function leaves the other's calls stopped.
  spoolersim::ReleaseCalls("GetDefaultPrinterW");
  while (done_ < 2) std::this_thread::yield();
  EXPECT_EQ(spoolersim::BlockedCount("EnumPrintersW"), 8u);

  spoolersim::ReleaseCalls();
  Join();
  EXPECT_EQ(succeeded_, 10u);
  EXPECT_TRUE(ListPrinters());  // released means no longer blocked
}

TEST_F(SimulatorBlockingTest, AResetLetsStoppedCallsGoOnAgainstTheNewState) {
  spoolersim::AddPrinter(L"P");
  spoolersim::BlockCalls("OpenPrinterW");
  Start(4, [] {
    wchar_t name[] = L"P";
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name, &handle, nullptr)) {
      return GetLastError() == ERROR_INVALID_PRINTER_NAME;
    }
    ClosePrinter(handle);
    return false;
  });
  ASSERT_TRUE(spoolersim::AwaitBlocked("OpenPrinterW", 4, kPatienceMs));

  spoolersim::Reset();
  Join();
  EXPECT_EQ(succeeded_, 4u) << "they went on to find the printer gone";
  EXPECT_EQ(spoolersim::BlockedCount("OpenPrinterW"), 0u);
  spoolersim::AddPrinter(L"P");
  wchar_t name[] = L"P";
  HANDLE handle = nullptr;
  ASSERT_TRUE(OpenPrinterW(name, &handle, nullptr)) << "still blocked";
  ClosePrinter(handle);
}

TEST_F(SimulatorBlockingTest, AStoppedCallStillFailsAsInjected) {
  spoolersim::FailNext("EnumPrintersW", ERROR_ACCESS_DENIED);
  spoolersim::BlockCalls("EnumPrintersW", 1);
  DWORD code = 0;
  threads_.emplace_back([&] {
    if (!ListPrinters()) code = GetLastError();
  });
  ASSERT_TRUE(spoolersim::AwaitBlocked("EnumPrintersW", 1, kPatienceMs));
  spoolersim::ReleaseCalls();
  Join();
  EXPECT_EQ(code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
