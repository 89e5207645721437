// A simulated print spooler. It keeps printers, handles and jobs in memory
// and never prints; with no printer added every job fails.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

#include "platform/sim/notify_state.h"
#include "platform/sim/sim_state.h"

namespace {

using namespace spoolersim::detail;
using spoolersim::Job;
using spoolersim::PrinterOptions;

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

HandleRecord* Find(const Lock& lock, HANDLE handle) {
  auto* record = static_cast<HandleRecord*>(handle);
  return Shared(lock).handles.count(record) ? record : nullptr;
}

// The open handle a level-2 query is made on, or null with the query's error
// left as the last error.
HandleRecord* LevelTwoQuery(const Lock& lock, HANDLE handle, DWORD level,
                            LPDWORD needed) {
  HandleRecord* record = Find(lock, handle);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (level != 2 || needed == nullptr) {
    SetLastError(level != 2 ? ERROR_INVALID_LEVEL : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return record;
}

// The open handle with a document started on it, or null with the error the
// spooler gives for a bad handle or a missing StartDocPrinter.
HandleRecord* WithOpenDocument(const Lock& lock, HANDLE handle) {
  HandleRecord* record = Find(lock, handle);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (!record->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return nullptr;
  }
  return record;
}

std::wstring Text(LPCWSTR text) { return text ? std::wstring(text) : L""; }

// Lays out records with their strings packed behind them, as the spooler
// does, and sizes them first: strings are placed once the records' total
// size is known.
class PackedRecords {
 public:
  PackedRecords(size_t recordsSize) : recordsSize_(recordsSize) {}

  // Reserves room for a string (none for an empty or absent one); returns
  // its index for Place.
  size_t Add(const std::wstring* text) {
    texts_.push_back(text);
    if (text != nullptr && !text->empty()) {
      stringsSize_ += (text->size() + 1) * sizeof(wchar_t);
    }
    return texts_.size() - 1;
  }
  size_t Size() const { return recordsSize_ + stringsSize_; }

  // Copies every string into `buffer` behind the records; returns their
  // addresses (null for an empty or absent one), in the order added.
  std::vector<LPWSTR> Place(LPBYTE buffer) const {
    std::vector<LPWSTR> placed;
    auto* next = reinterpret_cast<wchar_t*>(buffer + recordsSize_);
    for (const std::wstring* text : texts_) {
      if (text == nullptr || text->empty()) {
        placed.push_back(nullptr);
        continue;
      }
      std::memcpy(next, text->c_str(), (text->size() + 1) * sizeof(wchar_t));
      placed.push_back(next);
      next += text->size() + 1;
    }
    return placed;
  }

 private:
  size_t recordsSize_;
  size_t stringsSize_ = 0;
  std::vector<const std::wstring*> texts_;
};

// A machine's own name, or none for this one, opens its print server when
// the caller asks for a server's rights; a printer open never does.
std::optional<std::wstring> ServerToOpen(const Lock& lock, LPWSTR name,
                                         LPPRINTER_DEFAULTSW defaults) {
  const ACCESS_MASK serverRights =
      SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE;
  if (defaults == nullptr || (defaults->DesiredAccess & serverRights) == 0) {
    return std::nullopt;
  }
  if (name == nullptr || *name == L'\0') return std::wstring();
  const std::wstring asked = name;
  if (asked.rfind(L"\\\\", 0) != 0 || asked.find(L'\\', 2) != asked.npos) {
    return std::nullopt;
  }
  const std::wstring* server = FindServer(lock, asked);
  if (server == nullptr) return std::nullopt;
  return *server;
}

bool IsNetwork(const PrinterOptions& options) {
  return (options.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
}

// "\\server" of a "\\server\share" connection, else empty.
std::wstring ServerOf(const std::wstring& name) {
  if (name.rfind(L"\\\\", 0) != 0) return L"";
  return name.substr(0, name.find(L'\\', 2));
}

// A printer as a query from this machine sees it.
struct PrinterView {
  const Printer* printer;
  std::wstring server;  // "\\server", or empty for a local printer
  std::wstring share;   // empty unless shared
  DWORD attributes;
};

PrinterView ViewOf(const Printer& printer) {
  const PrinterOptions& options = printer.options;
  const bool shared = (options.attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
  PrinterView view{&printer, L"", shared ? NameOnServer(printer) : L"",
                   options.attributes};
  if (!options.server.empty()) {
    // Another machine's printer is a network printer from here.
    view.server = L"\\\\" + options.server;
    view.attributes = (view.attributes | PRINTER_ATTRIBUTE_NETWORK) &
                      ~PRINTER_ATTRIBUTE_LOCAL;
  } else if (IsNetwork(options)) {
    view.server = ServerOf(printer.name);
  }
  return view;
}

// PRINTER_INFO_1W, _2W or _4W records for `views` in `buffer`, strings
// packed behind them; false (ERROR_INSUFFICIENT_BUFFER) when they do not fit.
bool FillPrinterRecords(const std::vector<PrinterView>& views, DWORD level,
                        LPBYTE buffer, DWORD size, LPDWORD needed) {
  static const std::wstring datatype = L"RAW";
  const size_t recordSize = level == 1   ? sizeof(PRINTER_INFO_1W)
                            : level == 2 ? sizeof(PRINTER_INFO_2W)
                                         : sizeof(PRINTER_INFO_4W);
  std::vector<std::wstring> descriptions;  // level 1: "name,driver,location"
  descriptions.reserve(views.size());
  PackedRecords layout(views.size() * recordSize);
  for (const PrinterView& view : views) {
    const PrinterOptions& options = view.printer->options;
    const std::wstring* name = &view.printer->name;
    if (level == 1) {
      descriptions.push_back(*name + L"," + options.driverName + L",");
      const std::wstring* texts[] = {&descriptions.back(), name};
      for (const std::wstring* text : texts) layout.Add(text);
    } else if (level == 2) {
      const std::wstring* texts[] = {&view.server,
                                     name,
                                     &view.share,
                                     &options.port,
                                     &options.driverName,
                                     &options.printProcessor,
                                     &datatype};
      for (const std::wstring* text : texts) layout.Add(text);
    } else {
      const std::wstring* texts[] = {name, &view.server};
      for (const std::wstring* text : texts) layout.Add(text);
    }
  }
  *needed = static_cast<DWORD>(layout.Size());
  if (layout.Size() == 0) return true;  // no printers: nothing to fill
  if (buffer == nullptr || size < layout.Size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::vector<LPWSTR> placed = layout.Place(buffer);
  const size_t strings = level == 1 ? 2 : level == 2 ? 7 : 2;
  for (size_t i = 0; i < views.size(); ++i) {
    const LPWSTR* text = &placed[i * strings];
    const PrinterView& view = views[i];
    LPBYTE record = buffer + i * recordSize;
    if (level == 1) {
      PRINTER_INFO_1W info = {PRINTER_ENUM_ICON8, text[0], text[1], nullptr};
      std::memcpy(record, &info, sizeof info);
    } else if (level == 2) {
      const PrinterOptions& options = view.printer->options;
      PRINTER_INFO_2W info = {};
      info.pServerName = text[0];
      info.pPrinterName = text[1];
      info.pShareName = text[2];
      info.pPortName = text[3];
      info.pDriverName = text[4];
      info.pPrintProcessor = text[5];
      info.pDatatype = text[6];
      info.Attributes = view.attributes;
      info.Priority = 1;
      info.Status = options.status;
      info.cJobs = options.jobs;
      std::memcpy(record, &info, sizeof info);
    } else {
      PRINTER_INFO_4W info = {text[0], text[1], view.attributes};
      std::memcpy(record, &info, sizeof info);
    }
  }
  return true;
}

}  // namespace

extern "C" BOOL OpenPrinterW(LPWSTR printerName, LPHANDLE printer,
                             LPPRINTER_DEFAULTSW defaults) {
  {
    spoolersim::Open open;
    open.printer = Text(printerName);
    if (defaults != nullptr) {
      if (defaults->pDatatype != nullptr) open.datatype = defaults->pDatatype;
      open.access = defaults->DesiredAccess;
    }
    Lock lock(Mutex());
    Shared(lock).opens.push_back(std::move(open));
  }
  if (Injected("OpenPrinterW")) return FALSE;
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(Mutex());
  if (auto server = ServerToOpen(lock, printerName, defaults)) {
    auto* record = new HandleRecord{L"", nullptr, std::move(server)};
    Shared(lock).handles.insert(record);
    *printer = record;
    return TRUE;
  }
  // An unknown or unreachable server is a name no print provider claims.
  const Printer* found =
      printerName == nullptr ? nullptr : ResolvePrinter(lock, printerName);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  auto* record = new HandleRecord{found->name, nullptr, std::nullopt};
  Shared(lock).handles.insert(record);
  *printer = record;
  return TRUE;
}

extern "C" BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment,
                                  DWORD level, LPBYTE driverInfo, DWORD size,
                                  LPDWORD needed) {
  (void)environment;
  if (Injected("GetPrinterDriverW")) return FALSE;
  Lock lock(Mutex());
  HandleRecord* record = LevelTwoQuery(lock, printer, level, needed);
  if (record == nullptr) return FALSE;
  // A handle may outlive a reset that removed its printer; never re-add it.
  const Printer* found = FindPrinter(lock, record->printer);
  const PrinterOptions options = found ? found->options : PrinterOptions();
  const std::wstring strings[] = {options.driverName, L"Windows x64",
                                  L"simdrv.dll", L"simdrv.ppd", L"simui.dll"};
  PackedRecords layout(sizeof(DRIVER_INFO_2W));
  for (const auto& text : strings) layout.Add(&text);
  const size_t total = options.driverRecordSize.value_or(layout.Size());
  *needed = static_cast<DWORD>(total);
  if (driverInfo == nullptr || size < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Built whole, then as much of it handed over as the record size says.
  std::vector<BYTE> full(std::max(layout.Size(), total), 0);
  DRIVER_INFO_2W info = {};
  info.cVersion = options.driverVersion;
  // The addresses are those the strings will have in the caller's buffer.
  std::vector<LPWSTR> placed = layout.Place(full.data());
  LPWSTR* fields[] = {&info.pName, &info.pEnvironment, &info.pDriverPath,
                      &info.pDataFile, &info.pConfigFile};
  for (size_t i = 0; i < 5; ++i) {
    size_t offset = reinterpret_cast<LPBYTE>(placed[i]) - full.data();
    *fields[i] = reinterpret_cast<LPWSTR>(driverInfo + offset);
  }
  std::memcpy(full.data(), &info, sizeof info);
  std::memcpy(driverInfo, full.data(), total);
  return TRUE;
}

extern "C" DWORD StartDocPrinterW(HANDLE printer, DWORD level, LPBYTE docInfo) {
  if (Injected("StartDocPrinterW")) return 0;
  Lock lock(Mutex());
  HandleRecord* record = Find(lock, printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (record->server) {  // a server takes no documents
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
  job->id = static_cast<DWORD>(Shared(lock).jobs.size() + 1);
  job->printer = record->printer;
  job->status = JOB_STATUS_SPOOLING;
  job->docName = Text(doc->pDocName);
  job->datatype = Text(doc->pDatatype);
  job->checksum = kFnvOffset;
  record->job = job;
  Shared(lock).jobs.push_back(job);
  NotifyJob(lock, *job, PRINTER_CHANGE_ADD_JOB);
  return job->id;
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
    Lock lock(Mutex());
    State& state = Shared(lock);
    HandleRecord* record = WithOpenDocument(lock, printer);
    if (record == nullptr) return FALSE;
    if (written == nullptr || (data == nullptr && size != 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    job = record->job;
    job->writeSizes.push_back(size);
    if (!state.shortWrites.empty()) {
      accepted = std::min(accepted, state.shortWrites.front());
      state.shortWrites.pop_front();
    }
    const Printer* found = FindPrinter(lock, record->printer);
    keep = found == nullptr || found->options.keep;
    checksum = job->checksum;  // chained over the job's earlier writes
  }
  // The bytes are read outside the lock, so jobs on other threads go on; one
  // handle belongs to one thread, so nobody else writes this job meanwhile.
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (DWORD i = 0; i < accepted; ++i) {
    checksum = (checksum ^ bytes[i]) * kFnvPrime;
  }
  {
    Lock lock(Mutex());
    job->checksum = checksum;
    job->size += accepted;
    if (keep) job->data.insert(job->data.end(), bytes, bytes + accepted);
  }
  *written = accepted;
  return TRUE;
}

extern "C" BOOL EndDocPrinter(HANDLE printer) {
  if (Injected("EndDocPrinter")) return FALSE;
  Lock lock(Mutex());
  HandleRecord* record = WithOpenDocument(lock, printer);
  if (record == nullptr) return FALSE;
  Job& job = *record->job;
  job.ended = true;
  job.status &= ~JOB_STATUS_SPOOLING;
  if (job.canceled) job.queued = false;  // deleted while it was spooled
  NotifyJob(lock, job,
            job.queued ? PRINTER_CHANGE_SET_JOB : PRINTER_CHANGE_DELETE_JOB);
  record->job.reset();
  SetLastError(spoolersim::kEndDocPrinterLeaves);
  return TRUE;
}

extern "C" BOOL AbortPrinter(HANDLE printer) {
  if (Injected("AbortPrinter")) return FALSE;
  Lock lock(Mutex());
  HandleRecord* record = WithOpenDocument(lock, printer);
  if (record == nullptr) return FALSE;
  // Withdrawn: the spooler deletes the job and nothing of it prints.
  record->job->aborted = true;
  record->job->queued = false;
  NotifyJob(lock, *record->job, PRINTER_CHANGE_DELETE_JOB);
  record->job.reset();
  SetLastError(spoolersim::kAbortPrinterLeaves);
  return TRUE;
}

extern "C" BOOL ClosePrinter(HANDLE printer) {
  std::optional<DWORD> injected = Enter("ClosePrinter", Api::kSpooler);
  Lock lock(Mutex());
  HandleRecord* record = Find(lock, printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A document still open is dropped unfinished: its job stays not ended
  // and leaves the queue. Even a failed close leaves no usable handle, so
  // the record goes either way.
  if (record->job && record->job->queued) {
    record->job->queued = false;
    NotifyJob(lock, *record->job, PRINTER_CHANGE_DELETE_JOB);
  }
  ForgetWatched(lock, record);
  Shared(lock).handles.erase(record);
  delete record;
  SetLastError(injected ? *injected : spoolersim::kClosePrinterLeaves);
  return injected ? FALSE : TRUE;
}

// What Windows' own print processor takes.
const std::vector<std::wstring>& WinprintDatatypes() {
  static const std::vector<std::wstring> datatypes = {
      L"RAW",          L"RAW [FF appended]", L"RAW [FF auto]", L"NT EMF 1.003",
      L"NT EMF 1.006", L"NT EMF 1.007",      L"NT EMF 1.008",  L"TEXT",
      L"XPS2GDI"};
  return datatypes;
}

extern "C" BOOL EnumPrintProcessorDatatypesW(LPWSTR name, LPWSTR processor,
                                             DWORD level, LPBYTE datatypes,
                                             DWORD size, LPDWORD needed,
                                             LPDWORD returned) {
  if (Injected("EnumPrintProcessorDatatypesW")) return FALSE;
  if (needed == nullptr || returned == nullptr || processor == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  *returned = 0;
  Lock lock(Mutex());
  if (name != nullptr && *name != L'\0') {
    // A server added, or one that holds a connection of this machine's.
    const std::wstring server = name;
    bool known = server.rfind(L"\\\\", 0) == 0 &&
                 FindServer(lock, server.substr(2)) != nullptr;
    for (const Printer& printer : Shared(lock).printers) {
      known = known || ServerOf(printer.name) == server;
    }
    if (!known) {
      SetLastError(RPC_S_SERVER_UNAVAILABLE);
      return FALSE;
    }
  }
  // Windows names its processor in any case.
  std::wstring asked = processor;
  for (wchar_t& c : asked) c = static_cast<wchar_t>(towlower(c));
  if (asked != L"winprint") {
    SetLastError(ERROR_UNKNOWN_PRINTPROCESSOR);
    return FALSE;
  }
  const std::vector<std::wstring>& names = WinprintDatatypes();
  PackedRecords layout(names.size() * sizeof(DATATYPES_INFO_1W));
  for (const std::wstring& text : names) layout.Add(&text);
  *needed = static_cast<DWORD>(layout.Size());
  if (datatypes == nullptr || size < layout.Size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::vector<LPWSTR> placed = layout.Place(datatypes);
  auto* records = reinterpret_cast<DATATYPES_INFO_1W*>(datatypes);
  for (size_t i = 0; i < names.size(); ++i) records[i].pName = placed[i];
  *returned = static_cast<DWORD>(names.size());
  return TRUE;
}

extern "C" BOOL EnumPrintersW(DWORD flags, LPWSTR name, DWORD level,
                              LPBYTE printerEnum, DWORD size, LPDWORD needed,
                              LPDWORD returned) {
  if (Injected("EnumPrintersW")) return FALSE;
  if (needed == nullptr || returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (level != 1 && level != 2 && level != 4) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Level 4 reads this machine's registry only and Windows ignores a name
  // there; refused here, so that a server's list asked that way shows.
  const bool named = name != nullptr && (flags & PRINTER_ENUM_NAME) != 0;
  if (name != nullptr && (!named || level == 4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  Lock lock(Mutex());
  std::vector<PrinterView> listed;
  if (named) {
    const std::wstring target = name;
    if (target.rfind(L"\\\\", 0) != 0 || target.size() == 2 ||
        target.find(L'\\', 2) != std::wstring::npos) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    const std::wstring* server = FindServer(lock, target.substr(2));
    if (server == nullptr) {
      SetLastError(RPC_S_SERVER_UNAVAILABLE);
      return FALSE;
    }
    // What another machine lists is what it shares.
    for (const Printer& printer : Shared(lock).printers) {
      if (printer.options.server == *server &&
          (printer.options.attributes & PRINTER_ATTRIBUTE_SHARED)) {
        listed.push_back(ViewOf(printer));
      }
    }
  } else {
    const bool local = (flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) != 0;
    for (const Printer& printer : Shared(lock).printers) {
      if (!printer.options.server.empty()) continue;  // not on this machine
      if ((flags & PRINTER_ENUM_SHARED) &&
          !(printer.options.attributes & PRINTER_ATTRIBUTE_SHARED)) {
        continue;
      }
      bool network = IsNetwork(printer.options);
      if ((network && (flags & PRINTER_ENUM_CONNECTIONS)) ||
          (!network && local)) {
        listed.push_back(ViewOf(printer));
      }
    }
  }
  if (!FillPrinterRecords(listed, level, printerEnum, size, needed)) {
    return FALSE;
  }
  *returned = static_cast<DWORD>(listed.size());
  return TRUE;
}

extern "C" BOOL GetDefaultPrinterW(LPWSTR buffer, LPDWORD size) {
  if (Injected("GetDefaultPrinterW")) return FALSE;
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lock(Mutex());
  const auto& name = Shared(lock).defaultPrinter;
  if (!name) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  DWORD units = static_cast<DWORD>(name->size() + 1);
  if (buffer == nullptr || *size < units) {
    *size = units;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, name->c_str(), units * sizeof(wchar_t));
  *size = units;
  return TRUE;
}

extern "C" BOOL GetPrinterW(HANDLE printer, DWORD level, LPBYTE printerInfo,
                            DWORD size, LPDWORD needed) {
  if (Injected("GetPrinterW")) return FALSE;
  Lock lock(Mutex());
  HandleRecord* record = LevelTwoQuery(lock, printer, level, needed);
  if (record == nullptr) return FALSE;
  const Printer* found = FindPrinter(lock, record->printer);
  if (found == nullptr) {  // removed by a reset since the open
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return FillPrinterRecords({ViewOf(*found)}, 2, printerInfo, size, needed);
}

namespace {

// The queued job of that id on the handle's printer, or null with the error
// the spooler gives for a job it does not know.
std::shared_ptr<Job> QueuedJob(const Lock& lock, const HandleRecord& record,
                               DWORD id) {
  std::shared_ptr<Job> job = FindJob(lock, id);
  if (!job || !job->queued || job->printer != record.printer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return job;
}

// The printer's queued jobs, in the order they were started.
std::vector<std::shared_ptr<Job>> Queue(const Lock& lock,
                                        const std::wstring& printer) {
  std::vector<std::shared_ptr<Job>> queue;
  for (const auto& job : Shared(lock).jobs) {
    if (job->queued && job->printer == printer) queue.push_back(job);
  }
  return queue;
}

// JOB_INFO_2W records for `jobs`, laid out in `buffer` with their strings
// behind them; false (ERROR_INSUFFICIENT_BUFFER) when they do not fit.
bool FillJobRecords(const Lock& lock,
                    const std::vector<std::shared_ptr<Job>>& jobs,
                    const std::vector<DWORD>& positions, LPBYTE buffer,
                    DWORD size, LPDWORD needed) {
  static const std::wstring machine = L"\\\\SIMHOST", user = L"simuser",
                            processor = L"winprint";
  std::vector<std::wstring> drivers, printers;
  drivers.reserve(jobs.size());
  printers.reserve(jobs.size());
  for (const auto& job : jobs) {
    const Printer* found = FindPrinter(lock, job->printer);
    drivers.push_back(found ? found->options.driverName : L"");
    // A server names its jobs' printer as it knows it.
    printers.push_back(found ? NameOnServer(*found) : job->printer);
  }
  constexpr size_t kStrings = 8;
  PackedRecords layout(jobs.size() * sizeof(JOB_INFO_2W));
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = *jobs[i];
    const std::wstring* texts[kStrings] = {
        &printers[i],  &machine,
        &user,         &job.docName,
        &job.datatype, &processor,
        &drivers[i],   job.statusText ? &*job.statusText : nullptr};
    for (const std::wstring* text : texts) layout.Add(text);
  }
  *needed = static_cast<DWORD>(layout.Size());
  if (layout.Size() == 0) return true;
  if (buffer == nullptr || size < layout.Size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::vector<LPWSTR> placed = layout.Place(buffer);
  auto* records = reinterpret_cast<JOB_INFO_2W*>(buffer);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = *jobs[i];
    const LPWSTR* text = &placed[i * kStrings];
    JOB_INFO_2W info = {};
    info.JobId = job.id;
    info.pPrinterName = text[0];
    info.pMachineName = text[1];
    info.pUserName = text[2];
    info.pDocument = text[3];
    info.pDatatype = text[4];
    info.pPrintProcessor = text[5];
    info.pDriverName = text[6];
    info.pStatus = text[7];
    info.Status = job.status;
    info.Priority = 1;
    info.Position = positions[i];
    info.Size = static_cast<DWORD>(job.size);
    std::memcpy(&records[i], &info, sizeof info);
  }
  return true;
}

}  // namespace

extern "C" BOOL GetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job,
                        DWORD size, LPDWORD needed) {
  if (Injected("GetJobW")) return FALSE;
  Lock lock(Mutex());
  HandleRecord* record = LevelTwoQuery(lock, printer, level, needed);
  if (record == nullptr) return FALSE;
  std::shared_ptr<Job> found = QueuedJob(lock, *record, jobId);
  if (!found) return FALSE;
  auto queue = Queue(lock, record->printer);
  DWORD position = static_cast<DWORD>(
      std::find(queue.begin(), queue.end(), found) - queue.begin() + 1);
  return FillJobRecords(lock, {found}, {position}, job, size, needed);
}

extern "C" BOOL EnumJobsW(HANDLE printer, DWORD firstJob, DWORD jobCount,
                          DWORD level, LPBYTE jobs, DWORD size, LPDWORD needed,
                          LPDWORD returned) {
  if (Injected("EnumJobsW")) return FALSE;
  if (returned == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *returned = 0;
  Lock lock(Mutex());
  HandleRecord* record = LevelTwoQuery(lock, printer, level, needed);
  if (record == nullptr) return FALSE;
  auto queue = Queue(lock, record->printer);
  std::vector<std::shared_ptr<Job>> listed;
  std::vector<DWORD> positions;
  for (size_t i = firstJob; i < queue.size() && listed.size() < jobCount; ++i) {
    listed.push_back(queue[i]);
    positions.push_back(static_cast<DWORD>(i + 1));
  }
  if (!FillJobRecords(lock, listed, positions, jobs, size, needed)) {
    return FALSE;
  }
  *returned = static_cast<DWORD>(listed.size());
  return TRUE;
}

extern "C" BOOL SetJobW(HANDLE printer, DWORD jobId, DWORD level, LPBYTE job,
                        DWORD command) {
  if (Injected("SetJobW")) return FALSE;
  Lock lock(Mutex());
  HandleRecord* record = Find(lock, printer);
  if (record == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 0 || job != nullptr) {  // only commands are simulated
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  std::shared_ptr<Job> found = QueuedJob(lock, *record, jobId);
  if (!found) return FALSE;
  switch (command) {
    case JOB_CONTROL_PAUSE:
      found->status |= JOB_STATUS_PAUSED;
      NotifyJob(lock, *found, PRINTER_CHANGE_SET_JOB);
      return TRUE;
    case JOB_CONTROL_RESUME:
      found->status &= ~JOB_STATUS_PAUSED;
      NotifyJob(lock, *found, PRINTER_CHANGE_SET_JOB);
      return TRUE;
    case JOB_CONTROL_RESTART:
      return TRUE;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      found->canceled = true;
      // A job still being spooled is deleted once its document ends.
      if (found->ended) {
        found->queued = false;
      } else {
        found->status |= JOB_STATUS_DELETING;
      }
      NotifyJob(
          lock, *found,
          found->queued ? PRINTER_CHANGE_SET_JOB : PRINTER_CHANGE_DELETE_JOB);
      return TRUE;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
