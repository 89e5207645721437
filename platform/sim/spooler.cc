// A simulated print spooler. It keeps printers, handles and jobs in memory
// and never prints; with no printer added every job fails.
#include <windows.h>
#include <winspool.h>

#include <cstring>

#include "platform/sim/sim_state.h"

namespace {

using namespace spoolersim::detail;
using spoolersim::Job;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Runs the prologue; on an injected failure sets the code and says so.
bool Injected(const char* function) {
  if (auto code = Enter(function, Api::kSpooler)) {
    SetLastError(*code);
    return true;
  }
  return false;
}

// Caller holds the lock.
HandleRecord* Find(HANDLE handle) {
  auto* record = static_cast<HandleRecord*>(handle);
  return Shared().handles.count(record) ? record : nullptr;
}

std::wstring Text(LPCWSTR text) { return text ? std::wstring(text) : L""; }

}  // namespace

extern "C" BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer,
                             LPPRINTER_DEFAULTSW defaults) {
  (void)defaults;
  if (Injected("OpenPrinterW")) return FALSE;
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(Mutex());
  if (printerName == nullptr || !Shared().printers.count(printerName)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  auto* record = new HandleRecord{printerName, nullptr};
  Shared().handles.insert(record);
  *printer = record;
  return TRUE;
}

extern "C" BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment,
                                  DWORD level, LPBYTE driverInfo, DWORD size,
                                  LPDWORD needed) {
  (void)environment;
  if (Injected("GetPrinterDriverW")) return FALSE;
  std::lock_guard<std::mutex> lock(Mutex());
  HandleRecord* record = Find(printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 2 || needed == nullptr) {
    SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::wstring strings[] = {L"brindlecot simulated driver",
                                  L"Windows x64", L"simdrv.dll", L"simdrv.ppd",
                                  L"simui.dll"};
  size_t total = sizeof(DRIVER_INFO_2W);
  for (const auto& s : strings) total += (s.size() + 1) * sizeof(wchar_t);
  *needed = static_cast<DWORD>(total);
  if (driverInfo == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The record first, its strings packed behind it, as the spooler lays it out.
  auto* info = reinterpret_cast<DRIVER_INFO_2W*>(driverInfo);
  auto* next = reinterpret_cast<wchar_t*>(driverInfo + sizeof(DRIVER_INFO_2W));
  LPWSTR* fields[] = {&info->pName, &info->pEnvironment, &info->pDriverPath,
                      &info->pDataFile, &info->pConfigFile};
  for (size_t i = 0; i < 5; ++i) {
    std::memcpy(next, strings[i].c_str(),
                (strings[i].size() + 1) * sizeof(wchar_t));
    *fields[i] = next;
    next += strings[i].size() + 1;
  }
  // A handle may outlive a reset that removed its printer; never re-add it.
  auto found = Shared().printers.find(record->printer);
  info->cVersion = found == Shared().printers.end()
                       ? spoolersim::PrinterOptions().driverVersion
                       : found->second.driverVersion;
  return TRUE;
}

extern "C" DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
  if (Injected("StartDocPrinterW")) return 0;
  std::lock_guard<std::mutex> lock(Mutex());
  HandleRecord* record = Find(printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (level != 1 || docInfo == nullptr) {
    SetLastError(level != 1 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (record->job) {
    SetLastError(ERROR_INVALID_PARAMETER);  // one document per handle
    return 0;
  }
  const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(docInfo);
  auto job = std::make_shared<Job>();
  job->printer = record->printer;
  job->docName = Text(doc->pDocName);
  job->datatype = Text(doc->pDatatype);
  job->checksum = kFnvOffset;
  record->job = job;
  Shared().jobs.push_back(job);
  return static_cast<DWORD>(Shared().jobs.size());
}

extern "C" BOOL WritePrinter(HANDLE printer, LPVOID data, DWORD size,
                             LPDWORD written) {
  if (written != nullptr) *written = 0;
  if (Injected("WritePrinter")) return FALSE;
  std::shared_ptr<Job> job;
  DWORD accepted = size;
  bool keep = true;
  uint64_t checksum = 0;
  {
    std::lock_guard<std::mutex> lock(Mutex());
    State& state = Shared();
    HandleRecord* record = Find(printer);
    if (record == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!record->job) {
      SetLastError(ERROR_SPL_NO_STARTDOC);
      return FALSE;
    }
    if (written == nullptr || (data == nullptr && size != 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    job = record->job;
    job->writeSizes.push_back(size);
    if (state.shortWrite) {
      if (*state.shortWrite < accepted) accepted = *state.shortWrite;
      state.shortWrite.reset();
    }
    auto found = state.printers.find(record->printer);
    keep = found == state.printers.end() || found->second.keep;
    checksum = job->checksum;  // chained over the job's earlier writes
  }
  // The bytes are read outside the lock, so jobs on other threads go on; one
  // handle belongs to one thread, so nobody else writes this job meanwhile.
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (DWORD i = 0; i < accepted; ++i) {
    checksum = (checksum ^ bytes[i]) * kFnvPrime;
  }
  {
    std::lock_guard<std::mutex> lock(Mutex());
    job->checksum = checksum;
    job->size += accepted;
    if (keep) job->data.insert(job->data.end(), bytes, bytes + accepted);
  }
  *written = accepted;
  return TRUE;
}

extern "C" BOOL EndDocPrinter(HANDLE printer) {
  if (Injected("EndDocPrinter")) return FALSE;
  std::lock_guard<std::mutex> lock(Mutex());
  HandleRecord* record = Find(printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!record->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  record->job->ended = true;
  record->job.reset();
  SetLastError(spoolersim::kEndDocPrinterLeaves);
  return TRUE;
}

extern "C" BOOL ClosePrinter(HANDLE printer) {
  Enter("ClosePrinter", Api::kSpooler);
  std::lock_guard<std::mutex> lock(Mutex());
  HandleRecord* record = Find(printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A document still open is dropped unfinished: its job stays not ended.
  Shared().handles.erase(record);
  delete record;
  SetLastError(spoolersim::kClosePrinterLeaves);
  return TRUE;
}
