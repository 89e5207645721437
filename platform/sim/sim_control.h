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

// No printers, faults or delays; empty journal; default message texts.
void Reset();
void AddPrinter(const std::wstring& name, const PrinterOptions& options = {});

// The (skip+1)-th coming call of `function` fails: it returns FALSE (0) and
// leaves `code` as the thread's last error. Spooler functions and the
// kernel32 conversions can be made to fail.
void FailNext(const std::string& function, DWORD code, unsigned skip = 0);
// The (skip+1)-th coming call of `function` throws std::bad_alloc, as if
// memory ran out inside it.
void ThrowNext(const std::string& function, unsigned skip = 0);
// The next WritePrinter succeeds but accepts only `count` bytes.
void ShortWrite(DWORD count);
// Every call of `function` first sleeps `ms` milliseconds; 0 clears it.
void Delay(const std::string& function, unsigned ms);
// What FormatMessageW gives for `code`; nullopt means no text.
void SetMessage(DWORD code, std::optional<std::wstring> text);

std::vector<std::string> Calls();        // spooler functions, in order
std::vector<std::string> KernelCalls();  // kernel32 functions, in order
std::vector<Job> Jobs();
size_t OpenHandles();
size_t OpenMessageBuffers();  // FormatMessageW buffers not yet LocalFree'd

// The last-error values that ClosePrinter and EndDocPrinter leave when they
// succeed, so that a test sees a code that was read too late.
constexpr DWORD kClosePrinterLeaves = 0x5C105Eu;
constexpr DWORD kEndDocPrinterLeaves = 0x5E0D0Cu;

}  // namespace spoolersim
