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
};

// What OpenPrinterW was given.
struct Open {
  std::wstring printer;
  std::optional<std::wstring> datatype;  // nullopt: no defaults or no datatype
  std::optional<ACCESS_MASK> access;     // nullopt: no defaults
};

struct Job {
  std::wstring printer;
  std::wstring docName;
  std::wstring datatype;
  std::vector<uint8_t> data;  // empty unless the printer keeps its bytes
  uint64_t size = 0;
  uint64_t checksum = 0;             // FNV-1a, 64-bit, over the accepted bytes
  std::vector<uint64_t> writeSizes;  // the count asked for by each WritePrinter
  bool ended = false;
};

// No printers, default printer, faults or delays; empty journal; default
// message texts.
void Reset();
// Printers are listed in the order they were added; adding a name again
// replaces its options and keeps its place.
void AddPrinter(const std::wstring& name, const PrinterOptions& options = {});
// What GetDefaultPrinterW answers; nullopt: there is no default printer.
void SetDefault(std::optional<std::wstring> name);
// The (skip+1)-th coming call of `function` adds the printer before it
// answers: the list changes between a size query and its fill query.
void AddPrinterDuring(const std::string& function, const std::wstring& name,
                      const PrinterOptions& options = {}, unsigned skip = 0);

// Every simulated function, by name.
const std::vector<std::string>& SimulatedCalls();

// The (skip+1)-th coming call of `function` fails as that function fails
// (FALSE, 0, or the handle for LocalFree) and leaves `code` as the thread's
// last error. Throws std::invalid_argument for a name that is not in
// SimulatedCalls().
void FailNext(const std::string& function, DWORD code, unsigned skip = 0);
// The (skip+1)-th coming call of `function` throws std::bad_alloc, as if
// memory ran out inside it. Throws std::invalid_argument as FailNext does.
void ThrowNext(const std::string& function, unsigned skip = 0);
// The next WritePrinter succeeds but accepts only `count` bytes.
void ShortWrite(DWORD count);
// Every call of `function` first sleeps `ms` milliseconds; 0 clears it.
// Throws std::invalid_argument as FailNext does.
void Delay(const std::string& function, unsigned ms);
// What FormatMessageW gives for `code`; nullopt means no text.
void SetMessage(DWORD code, std::optional<std::wstring> text);

std::vector<std::string> Calls();        // spooler functions, in order
std::vector<std::string> KernelCalls();  // kernel32 functions, in order
std::vector<Open> Opens();               // every OpenPrinterW, in order
std::vector<Job> Jobs();
size_t OpenHandles();
size_t OpenMessageBuffers();  // FormatMessageW buffers not yet LocalFree'd

// The last-error values that ClosePrinter and EndDocPrinter leave when they
// succeed, so that a test sees a code that was read too late.
constexpr DWORD kClosePrinterLeaves = 0x5C105Eu;
constexpr DWORD kEndDocPrinterLeaves = 0x5E0D0Cu;

}  // namespace spoolersim
