// The simulator's own promises: an injected failure fires in every simulated
// call, and a fault for a name it does not simulate is refused, not ignored.
#include <windows.h>
#include <winspool.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include "test/native/sim_fixture.h"

namespace {

// The fault test compares GetLastError with this value after a case returns, so each case must
// carry it unchanged through its own cleanup.
constexpr DWORD kInjected = 0xFA17u;

// Runs `call` on an open handle to "P" and closes the handle afterwards,
// keeping the call's last error; true when the call reported failure.
bool OnOpenPrinter(const std::function<bool(HANDLE)>& call) {
  HANDLE h = nullptr;
  wchar_t name[] = L"P";
  OpenPrinterW(name, &h, nullptr);
  bool failed = call(h);
  // ClosePrinter may set the last error itself, so the code is read before it and put back after
  // it.
  DWORD code = GetLastError();
  ClosePrinter(h);
  SetLastError(code);
  return failed;
}

// True means success here, the opposite of the helpers around it, so the cases negate it.
bool StartDoc(HANDLE h) {
  wchar_t name[] = L"P";
  DOC_INFO_1W doc = {name, nullptr, nullptr};
  return StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&doc)) != 0;
}

// Runs `call` on an open handle to "P" after one job there was printed.
bool AfterAJob(const std::function<bool(HANDLE)>& call) {
  // Ending the document leaves a job to ask about. The GetJobW and SetJobW cases use id 1, which
  // relies on a Reset before the first round making this the first job.
  return OnOpenPrinter([&](HANDLE h) {
    StartDoc(h);
    EndDocPrinter(h);
    return call(h);
  });
}

// Runs `call` on a change handle of "P" that asks for the printer's status,
// and closes both handles afterwards, keeping the call's last error.
bool OnChangeHandle(const std::function<bool(HANDLE)>& call) {
  return OnOpenPrinter([&](HANDLE h) {
    WORD fields[] = {PRINTER_NOTIFY_FIELD_STATUS};
    // The type asks for one field, and the options for one type. The filter passed below can be
    // zero because these options say what to watch.
    PRINTER_NOTIFY_OPTIONS_TYPE type = {
        PRINTER_NOTIFY_TYPE, 0, 0, 0, 1, fields};
    PRINTER_NOTIFY_OPTIONS options = {2, 0, 1, &type};
    HANDLE change = FindFirstPrinterChangeNotification(h, 0, 0, &options);
    bool failed = call(change);
    // The change handle is closed before OnOpenPrinter closes the printer handle. Each level saves
    // and restores the last error, so it survives both closes.
    DWORD code = GetLastError();
    FindClosePrinterChangeNotification(change);
    SetLastError(code);
    return failed;
  });
}

// Runs `call` on a manual-reset event, set, then closes it.
bool OnEvent(const std::function<bool(HANDLE)>& call) {
  // The event is set from the start, so a wait on it with a zero timeout returns at once as
  // signaled.
  HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  bool failed = call(event);
  DWORD code = GetLastError();
  CloseHandle(event);
  SetLastError(code);
  return failed;
}

// Each call made as the code under test makes it, with arguments that succeed
// when nothing is injected; true when it reported failure.
const std::map<std::string, std::function<bool()>>& Callers() {
  // Built once and returned by reference, so iterators from separate Callers() calls belong to the
  // same map and can be compared.
  static const std::map<std::string, std::function<bool()>> callers = {
      {"OpenPrinterW",
       [] {
         HANDLE h = nullptr;
         wchar_t name[] = L"P";
         bool failed = !OpenPrinterW(name, &h, nullptr);
         // A refused open gives no handle to close, and with no further call the last error stands
         // as injected.
         if (!failed) ClosePrinter(h);
         return failed;
       }},
      {"GetPrinterDriverW",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           BYTE buffer[512];
           DWORD needed = 0;
           return !GetPrinterDriverW(h, nullptr, 2, buffer, sizeof buffer,
                                     &needed);
         });
       }},
      {"StartDocPrinterW",
       [] { return OnOpenPrinter([](HANDLE h) { return !StartDoc(h); }); }},
      {"WritePrinter",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           // A write needs a document started on the handle. The fault is set for WritePrinter
           // alone, so this step still succeeds.
           StartDoc(h);
           char byte = 'x';
           DWORD written = 0;
           return !WritePrinter(h, &byte, 1, &written);
         });
       }},
      {"EndDocPrinter",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           StartDoc(h);
           return !EndDocPrinter(h);
         });
       }},
      {"AbortPrinter",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           StartDoc(h);
           return !AbortPrinter(h);
         });
       }},
      {"GetJobW",
       [] {
         return AfterAJob([](HANDLE h) {
           BYTE buffer[1024];
           DWORD needed = 0;
           return !GetJobW(h, 1, 2, buffer, sizeof buffer, &needed);
         });
       }},
      {"SetJobW",
       [] {
         return AfterAJob([](HANDLE h) {
           // Level 0 with no job data sends only the control command.
           return !SetJobW(h, 1, 0, nullptr, JOB_CONTROL_PAUSE);
         });
       }},
      {"EnumJobsW",
       [] {
         return AfterAJob([](HANDLE h) {
           BYTE buffer[8192];
           DWORD needed = 0, returned = 0;
           // Asks for up to ten jobs from the first position. A function's case runs three times
           // between resets, adding one job each time, so all of them fit.
           return !EnumJobsW(h, 0, 10, 2, buffer, sizeof buffer, &needed,
                             &returned);
         });
       }},
      {"EnumPrintProcessorDatatypesW",
       [] {
         BYTE buffer[1024];
         DWORD needed = 0, returned = 0;
         wchar_t processor[] = L"winprint";
         return !EnumPrintProcessorDatatypesW(
             nullptr, processor, 1, buffer, sizeof buffer, &needed, &returned);
       }},
      {"ClosePrinter",
       [] {
         HANDLE h = nullptr;
         wchar_t name[] = L"P";
         OpenPrinterW(name, &h, nullptr);
         return !ClosePrinter(h);
       }},
      {"EnumPrintersW",
       [] {
         BYTE buffer[512];
         DWORD needed = 0, returned = 0;
         return !EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer,
                               sizeof buffer, &needed, &returned);
       }},
      {"GetDefaultPrinterW",
       [] {
         wchar_t buffer[16];
         // The size counts characters including the closing zero, not bytes, so "P" needs 2 of the
         // 16.
         DWORD size = 16;
         return !GetDefaultPrinterW(buffer, &size);
       }},
      {"GetPrinterW",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           BYTE buffer[1024];
           DWORD needed = 0;
           return !GetPrinterW(h, 2, buffer, sizeof buffer, &needed);
         });
       }},
      {"MultiByteToWideChar",
       [] {
         wchar_t out[4];
         // A length of -1 converts up to and including the closing zero, so "ab" fills 3 of the 4
         // units. A return of 0 means failure.
         return MultiByteToWideChar(CP_UTF8, 0, "ab", -1, out, 4) == 0;
       }},
      {"WideCharToMultiByte",
       [] {
         char out[4];
         return WideCharToMultiByte(CP_UTF8, 0, L"ab", -1, out, 4, nullptr,
                                    nullptr) == 0;
       }},
      {"FormatMessageW",
       [] {
         LPWSTR text = nullptr;
         // The call allocates the text and stores its address in text, hence the cast of a pointer
         // to the pointer. When it fails, text stays null, LocalFree is skipped and the last error
         // is left alone.
         DWORD count =
             FormatMessageW(0x1300, nullptr, 5, 0x400,
                            reinterpret_cast<LPWSTR>(&text), 0, nullptr);
         if (text != nullptr) LocalFree(text);
         return count == 0;
       }},
      {"LocalFree",
       [] {
         LPWSTR text = nullptr;
         FormatMessageW(0x1300, nullptr, 5, 0x400,
                        reinterpret_cast<LPWSTR>(&text), 0, nullptr);
         // LocalFree returns null on success and the handle itself on failure. The injected fault
         // is used up by this call, so the second one below can free the memory.
         bool failed = LocalFree(text) != nullptr;
         DWORD code = GetLastError();
         if (failed) LocalFree(text);  // a failed free keeps the memory
         SetLastError(code);
         return failed;
       }},
      {"FindFirstPrinterChangeNotification",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           HANDLE change = FindFirstPrinterChangeNotification(
               h, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
           // This call reports failure with INVALID_HANDLE_VALUE, not null, so a null check would
           // miss it.
           if (change == INVALID_HANDLE_VALUE) return true;
           FindClosePrinterChangeNotification(change);
           return false;
         });
       }},
      {"FindNextPrinterChangeNotification",
       [] {
         return OnChangeHandle([](HANDLE change) {
           DWORD changed = 0;
           // Passing null for the notify info means there is nothing to free afterwards.
           return !FindNextPrinterChangeNotification(change, &changed, nullptr,
                                                     nullptr);
         });
       }},
      {"FreePrinterNotifyInfo",
       [] {
         return OnChangeHandle([](HANDLE change) {
           DWORD changed = 0;
           LPVOID info = nullptr;
           // Unlike the case above, this one asks for the notify info, so that
           // FreePrinterNotifyInfo has something to take back.
           FindNextPrinterChangeNotification(change, &changed, nullptr, &info);
           auto* read = static_cast<PPRINTER_NOTIFY_INFO>(info);
           bool failed = !FreePrinterNotifyInfo(read);
           DWORD code = GetLastError();
           if (failed) FreePrinterNotifyInfo(read);  // it keeps the memory
           SetLastError(code);
           return failed;
         });
       }},
      {"FindClosePrinterChangeNotification",
       [] {
         return OnOpenPrinter([](HANDLE h) {
           HANDLE change = FindFirstPrinterChangeNotification(
               h, PRINTER_CHANGE_SET_PRINTER, 0, nullptr);
           bool failed = !FindClosePrinterChangeNotification(change);
           DWORD code = GetLastError();
           // A refused close leaves the change handle open, so it is closed again once the fault
           // is spent. The code saved before that is the one reported.
           if (failed) FindClosePrinterChangeNotification(change);
           SetLastError(code);
           return failed;
         });
       }},
      {"CreateEventW",
       [] {
         HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         if (event == nullptr) return true;
         CloseHandle(event);
         return false;
       }},
      {"SetEvent",
       [] { return OnEvent([](HANDLE e) { return !SetEvent(e); }); }},
      {"CloseHandle",
       [] {
         HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         bool failed = !CloseHandle(event);
         DWORD code = GetLastError();
         if (failed) CloseHandle(event);
         SetLastError(code);
         return failed;
       }},
      {"WaitForMultipleObjects",
       [] {
         return OnEvent([](HANDLE e) {
           // Only WAIT_FAILED counts as a failure; a timeout would not.
           return WaitForMultipleObjects(1, &e, FALSE, 0) == WAIT_FAILED;
         });
       }},
      {"GetStringTypeW",
       [] {
         WORD type = 0;
         wchar_t unit = 0x3000;
         // The call writes one WORD for each code unit, so a single WORD holds the answer for one
         // unit.
         return !GetStringTypeW(CT_CTYPE1, &unit, 1, &type);
       }},
  };
  return callers;
}

class SimulatorFaultTest : public SimulatorTest {};

TEST_F(SimulatorFaultTest, FailNextFiresInEverySimulatedCall) {
  // The loop follows the simulator's list, not the map, so a call added to the simulator without a
  // case here fails the test.
  for (const std::string& function : spoolersim::SimulatedCalls()) {
    auto caller = Callers().find(function);
    // This has to stop the test, because the lines below dereference the iterator.
    ASSERT_NE(caller, Callers().end()) << function << " has no case here";
    // Each function starts from the same state: printer "P" for the cases that open it, and a
    // default for GetDefaultPrinterW.
    spoolersim::Reset();
    spoolersim::AddPrinter(L"P");
    spoolersim::SetDefault(L"P");
    // The first round shows that the case succeeds by itself; without it, a failure in the second
    // round would prove nothing about the fault.
    EXPECT_FALSE(caller->second()) << function << " fails unprovoked";

    // The fault hits the next call of that name. A function the helpers also use, such as
    // OpenPrinterW or CloseHandle, therefore has a case that calls it directly, or the helper
    // would use up the fault first.
    spoolersim::FailNext(function, kInjected);
    EXPECT_TRUE(caller->second()) << function << " ignored failNext";
    EXPECT_EQ(GetLastError(), kInjected) << function;
    // One FailNext covers one call, so the third round must succeed again.
    EXPECT_FALSE(caller->second()) << function << " failed a second time";
  }
}

// Names must match exactly: a different suffix, different case, an extra letter and a missing W
// are each refused. BlockedCount refuses them too, instead of answering zero for a misspelled
// name.
TEST_F(SimulatorFaultTest, AFaultForAnUnknownNameIsRefused) {
  EXPECT_THROW(spoolersim::FailNext("GetPrinterA", 5), std::invalid_argument);
  EXPECT_THROW(spoolersim::ThrowNext("openprinterw"), std::invalid_argument);
  EXPECT_THROW(spoolersim::Delay("WritePrinterX", 5), std::invalid_argument);
  EXPECT_THROW(spoolersim::AddPrinterDuring("EnumPrinters", L"Q"),
               std::invalid_argument);
  EXPECT_THROW(spoolersim::BlockCalls("GetJob"), std::invalid_argument);
  EXPECT_THROW(spoolersim::BlockedCount("GetJob"), std::invalid_argument);
}

}  // namespace
