// How tests drive the simulated Windows layer: printers, injected failures,
// delays, message texts, and the journal of what the code under test did.
// One state per process, shared by every module that links the simulator.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace spoolersim {

struct PrinterOptions {
  DWORD driverVersion = 3;
  // false: a job records only its size and checksum, not its bytes.
  bool keep = true;
  std::wstring driverName = L"brindlecot simulated driver";
  std::wstring port = L"SIM001:";
  DWORD status = 0;                       // PRINTER_STATUS_* bits
  DWORD attributes = 0x40;                // PRINTER_ATTRIBUTE_LOCAL
  DWORD jobs = 0;                         // jobs waiting in its queue
  std::optional<DWORD> driverRecordSize;  // else the record's true size
  // The print server it lives on (see AddServer), named as AddServer takes
  // it; empty: a printer of this machine.
  std::wstring server;
  // Its print processor, as PRINTER_INFO_2W names it: L"winprint" takes
  // Windows' own datatypes; any other name is a processor the simulated
  // spooler does not know.
  std::wstring printProcessor = L"winprint";
};

// The defaults, with a driver of `version`.
inline PrinterOptions WithDriverVersion(DWORD version) {
  PrinterOptions options;
  options.driverVersion = version;
  return options;
}

// What OpenPrinterW was given.
struct Open {
  std::wstring printer;
  std::optional<std::wstring> datatype;  // nullopt: no defaults or no datatype
  std::optional<ACCESS_MASK> access;     // nullopt: no defaults
};

struct Job {
  DWORD id = 0;  // what StartDocPrinterW returned: 1, 2, 3... since Reset
  std::wstring printer;
  std::wstring docName;
  std::wstring datatype;
  std::vector<uint8_t> data;  // empty unless the printer keeps its bytes
  uint64_t size = 0;
  uint64_t checksum = 0;             // FNV-1a, 64-bit, over the accepted bytes
  std::vector<uint64_t> writeSizes;  // the count asked for by each WritePrinter
  bool ended = false;                // completed with EndDocPrinter
  bool aborted = false;              // withdrawn with AbortPrinter
  bool canceled = false;             // deleted with SetJobW
  // GetJobW and EnumJobsW still find it. A job leaves the queue when it is
  // withdrawn, deleted, dropped by a close with its document open, or removed
  // by a test; an ended job stays until then.
  bool queued = true;
  DWORD status = 0;  // JOB_STATUS_* bits; spooling while its document is open
  std::optional<std::wstring> statusText;  // what GetJobW gives as pStatus
};

// No printers, servers, default printer, faults, delays or blocks; empty
// journal; default message texts. Every blocked call is released.
void Reset();
// Printers are listed in the order they were added; adding a name again
// replaces its options and keeps its place. A printer with
// `options.server` lives on that server: it is opened as \\server\name and
// listed by EnumPrintersW(PRINTER_ENUM_NAME, L"\\\\server", ...) when its
// attributes have PRINTER_ATTRIBUTE_SHARED. Throws std::invalid_argument for
// a server not added.
void AddPrinter(const std::wstring& name, const PrinterOptions& options = {});
// Another machine's print server, reached as \\name (given with or without
// the backslashes). Throws std::invalid_argument for an empty name or one
// with a backslash inside.
void AddServer(const std::wstring& name);
// What GetDefaultPrinterW answers; nullopt: there is no default printer.
void SetDefault(std::optional<std::wstring> name);
// The (skip+1)-th coming call of `function` adds the printer before it
// answers: the list changes between a size query and its fill query.
void AddPrinterDuring(const std::string& function, const std::wstring& name,
                      const PrinterOptions& options = {}, unsigned skip = 0);

// Every simulated function, by name.
const std::vector<std::string>& SimulatedCalls();

// The (skip+1)-th coming call of `function`, and the `count` - 1 calls after
// it, fail as that function fails (FALSE, 0, or the handle for LocalFree)
// and leave `code` as the thread's last error. Throws std::invalid_argument
// for a name that is not in SimulatedCalls(), or a count of 0.
void FailNext(const std::string& function, DWORD code, unsigned skip = 0,
              unsigned count = 1);
// The (skip+1)-th coming call of `function` throws std::bad_alloc, as if
// memory ran out inside it. Throws std::invalid_argument as FailNext does.
void ThrowNext(const std::string& function, unsigned skip = 0);
// The next WritePrinter succeeds but accepts only `count` bytes (0: none).
// Called again before that write, the write after it is short too, and so
// on, in order.
void ShortWrite(DWORD count);
// Sets the job's JOB_STATUS_* bits and its status text (nullopt: none): now,
// or, with `during`, when the (skip+1)-th coming call of that function is
// made, before it answers. Throws std::invalid_argument for an unknown id
// (a job not started yet, or one from before a Reset) or function name.
void SetJobStatus(DWORD id, DWORD status,
                  std::optional<std::wstring> statusText,
                  const std::string& during = "", unsigned skip = 0);
// The job leaves the queue, as a printed job does on Windows; `during` and
// `skip` as for SetJobStatus.
void RemoveJob(DWORD id, const std::string& during = "", unsigned skip = 0);
// Every call of `function` first sleeps `ms` milliseconds; 0 clears it.
// Throws std::invalid_argument as FailNext does.
void Delay(const std::string& function, unsigned ms);
// The next `count` calls of `function` (nullopt: every call until released)
// stop inside the call, after it is journaled and before it answers, until
// ReleaseCalls or Reset. Called again, it restarts the count; calls already
// stopped stay so. Throws std::invalid_argument as FailNext does.
void BlockCalls(const std::string& function,
                std::optional<unsigned> count = std::nullopt);
// How many threads are stopped inside `function` now.
unsigned BlockedCount(const std::string& function);
// Waits until at least `count` threads are stopped inside `function`; false
// if `timeoutMs` passed first.
bool AwaitBlocked(const std::string& function, unsigned count,
                  unsigned timeoutMs);
// Lets the calls stopped in `function` go on and stops no more of them;
// nullopt: every function's.
void ReleaseCalls(const std::optional<std::string>& function = std::nullopt);
// What FormatMessageW gives for `code`; nullopt means no text.
void SetMessage(DWORD code, std::optional<std::wstring> text);

std::vector<std::string> Calls();        // spooler functions, in order
std::vector<std::string> KernelCalls();  // kernel32 functions, in order
std::vector<Open> Opens();               // every OpenPrinterW, in order
// Empties the three lists above; the printers, jobs, faults and counts stay,
// so a long test keeps its journal's memory flat.
void ClearJournal();
std::vector<Job> Jobs();
size_t OpenHandles();
size_t OpenMessageBuffers();  // FormatMessageW buffers not yet LocalFree'd

// Change notifications (FindFirstPrinterChangeNotification and the rest):
// every change a test makes to a printer or a job signals the change handles
// that watch it, with the fields they asked for.
//
// The printer's PRINTER_STATUS_* bits, and its attributes when given; with
// `quiet` no change handle learns of it. The name as OpenPrinterW takes it.
// Throws std::invalid_argument for a printer not added.
void SetPrinterStatus(const std::wstring& name, DWORD status,
                      std::optional<DWORD> attributes = std::nullopt,
                      bool quiet = false);
// The printer is deleted with its queue: its open handles fail from now on,
// and the handles watching it or its server learn of it. Throws
// std::invalid_argument as SetPrinterStatus does.
void RemovePrinter(const std::wstring& name);
// The next FindNextPrinterChangeNotification that asks for info and is no
// refresh sets PRINTER_NOTIFY_INFO_DISCARDED, and that handle reports
// nothing more until it is read with PRINTER_NOTIFY_OPTIONS_REFRESH.
void DiscardNext();
// Signals the change handles that watch `printer` or its server (nullopt:
// every one) with nothing to read: their next read gives no info at all.
void WakeWithoutInfo(const std::optional<std::wstring>& printer = std::nullopt);
struct NotificationCounts {
  size_t changes = 0;  // change handles not yet closed
  size_t events = 0;   // events not yet closed
  size_t infos = 0;    // PRINTER_NOTIFY_INFO not yet freed
};
NotificationCounts OpenNotifications();

// The last-error values that ClosePrinter, EndDocPrinter and AbortPrinter leave
// when they succeed, so that a test sees a code that was read too late.
constexpr DWORD kClosePrinterLeaves = 0x5C105Eu;
constexpr DWORD kEndDocPrinterLeaves = 0x5E0D0Cu;
constexpr DWORD kAbortPrinterLeaves = 0xAB0127u;

}  // namespace spoolersim
