// Change notifications, and the kernel objects they are waited on with:
// FindFirst/FindNext/FindClosePrinterChangeNotification,
// FreePrinterNotifyInfo, CreateEventW, SetEvent, CloseHandle and
// WaitForMultipleObjects. Every waitable object is a flag under the
// simulator's one mutex and every wait one condition variable's, so a wait
// ends exactly when a change or a SetEvent says it may, never by timing.
// The objects outlive Reset, as printer handles do: a watch may still be
// running on another thread.
#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sim/notify_state.h"
#include "platform/sim/sim_control.h"

namespace spoolersim::detail {
namespace {

// What a change handle collects beyond this before it is read is lost, as
// when the spooler's own buffer overflows: the next read says DISCARDED.
constexpr size_t kMostPendingEntries = 256;

// The common base of events and change records. Its virtual destructor makes the type polymorphic,
// which the dynamic_casts in Find, Changes and OpenNotifications need to tell the two apart.
struct Waitable {
  virtual ~Waitable() = default;
  bool signaled = false;
  // While true, a wait leaves the flag set. Change records keep this default, so theirs stays set
  // until FindNextPrinterChangeNotification clears it.
  bool manualReset = true;
};

struct Event : Waitable {};

// One PRINTER_NOTIFY_INFO_DATA to come.
struct Entry {
  WORD type;
  WORD field;
  DWORD id;
  DWORD value;
  // Decides whether MakeInfo writes text or value; the other one is ignored.
  bool isText;
  std::wstring text;
};

// What one change handle watches and what has happened since its last read. Record and
// WakeWithoutInfo fill it and raise the flag, and FindNextPrinterChangeNotification empties it.
// The printer and server are copies, so the watched handle itself is only compared by address and
// never read through this record.
struct ChangeRecord : Waitable {
  const HandleRecord* watched = nullptr;  // null once that handle is closed
  std::wstring printer;                   // the printer it watches, or
  std::optional<std::wstring> server;     // the server (see HandleRecord)
  DWORD filter = 0;
  bool withOptions = false;  // made with PRINTER_NOTIFY_OPTIONS
  std::vector<WORD> printerFields;
  std::vector<WORD> jobFields;
  DWORD changes = 0;  // PRINTER_CHANGE_* since the last read
  std::vector<Entry> entries;
  // Set when the entries were dropped for being too many. Later changes still add their bits and
  // raise the flag, but collect no entries until a read clears this.
  bool overflowed = false;
  bool muted = false;   // after a discard, until a refresh
  bool noInfo = false;  // the next read gives no info at all
};

struct Objects {
  // Keyed by the object's address, which is also the handle given out. Shared ownership lets a
  // wait keep an object that is closed meanwhile.
  std::map<const void*, std::shared_ptr<Waitable>> waitables;
  // The value is always true; being in the map is what lets FreePrinterNotifyInfo free a block.
  std::map<const void*, bool> infos;  // PRINTER_NOTIFY_INFO not yet freed
};

// Never destroyed: a watch's thread may still wait at exit.
Objects& Live(const Lock&) {
  // The unused Lock parameter makes callers show that they hold the mutex, which is what guards
  // both maps.
  static Objects* objects = new Objects();
  return *objects;
}

// All waits share this, so it is signaled with notify_all: waking a single thread could pick one
// whose own objects are still down and leave the right one asleep.
std::condition_variable& Signalled() {
  static std::condition_variable* signalled = new std::condition_variable();
  return *signalled;
}

// Null for a handle that isn't in the map and also for an object of another kind, so SetEvent on a
// change handle fails like an unknown handle. Nothing is read through the handle before it is
// found.
template <typename T>
T* Find(const Lock& lock, const void* handle) {
  auto& waitables = Live(lock).waitables;
  auto found = waitables.find(handle);
  return found == waitables.end() ? nullptr
                                  : dynamic_cast<T*>(found->second.get());
}

// The map still owns the records, so the pointers hold only while the caller keeps the lock and
// erases none of them.
std::vector<ChangeRecord*> Changes(const Lock& lock) {
  std::vector<ChangeRecord*> changes;
  for (auto& [handle, object] : Live(lock).waitables) {
    if (auto* change = dynamic_cast<ChangeRecord*>(object.get())) {
      changes.push_back(change);
    }
  }
  return changes;
}

// A server's handle sees that server's printers: this machine's own (not
// its connections to others), or what another machine shares.
bool Covers(const ChangeRecord& record, const Printer& printer) {
  if (!record.server) return record.printer == printer.name;
  const PrinterOptions& options = printer.options;
  if (record.server->empty()) {
    return options.server.empty() &&
           (options.attributes & PRINTER_ATTRIBUTE_NETWORK) == 0;
  }
  return options.server == *record.server &&
         (options.attributes & PRINTER_ATTRIBUTE_SHARED) != 0;
}

// A change counts if the filter has its bit, or if it belongs to the kind of fields asked for.
// With filter 0 and job fields alone, PRINTER_CHANGE_ADD_JOB passes and PRINTER_CHANGE_SET_PRINTER
// does not.
bool Wants(const ChangeRecord& record, DWORD change) {
  if (record.filter & change) return true;
  if (!record.printerFields.empty() && (change & PRINTER_CHANGE_SET_PRINTER)) {
    return true;
  }
  constexpr DWORD kJobChanges = PRINTER_CHANGE_ADD_JOB |
                                PRINTER_CHANGE_SET_JOB |
                                PRINTER_CHANGE_DELETE_JOB;
  return !record.jobFields.empty() && (change & kJobChanges) != 0;
}

// The id is the printer's position in the list, so the second printer gets 1, and ids move down
// when an earlier printer is removed.
DWORD PrinterId(const Lock& lock, const Printer& printer) {
  const auto& printers = Shared(lock).printers;
  for (size_t i = 0; i < printers.size(); ++i) {
    if (printers[i].name == printer.name) return static_cast<DWORD>(i);
  }
  return 0;
}

void AddPrinterEntries(const Lock& lock, const ChangeRecord& record,
                       const Printer& printer, std::vector<Entry>* entries) {
  // Each field asked for gives one entry, even one not handled below, whose value stays 0.
  for (WORD field : record.printerFields) {
    DWORD value = 0;
    if (field == PRINTER_NOTIFY_FIELD_STATUS) value = printer.options.status;
    if (field == PRINTER_NOTIFY_FIELD_ATTRIBUTES) {
      value = printer.options.attributes;
    }
    if (field == PRINTER_NOTIFY_FIELD_CJOBS) value = printer.options.jobs;
    entries->push_back(Entry{PRINTER_NOTIFY_TYPE, field,
                             PrinterId(lock, printer), value, false, L""});
  }
}

// Only the document name goes out as text. Of the other fields, status carries the job's value and
// the rest carry 0.
void AddJobEntries(const ChangeRecord& record, const Job& job,
                   std::vector<Entry>* entries) {
  for (WORD field : record.jobFields) {
    const bool document = field == JOB_NOTIFY_FIELD_DOCUMENT;
    const DWORD value = field == JOB_NOTIFY_FIELD_STATUS ? job.status : 0;
    entries->push_back(Entry{JOB_NOTIFY_TYPE, field, job.id, value, document,
                             document ? job.docName : L""});
  }
}

void Record(ChangeRecord* record, DWORD change,
            const std::vector<Entry>& entries) {
  // A muted record drops the change, bits included, and wakes nobody: the refresh that ends the
  // muting reports the state as it is then.
  if (record->muted || record->watched == nullptr) return;
  record->changes |= change;
  if (record->withOptions && !record->overflowed) {
    record->entries.insert(record->entries.end(), entries.begin(),
                           entries.end());
    // Exactly 256 entries still fit. With 250 pending, a change that adds 7 makes 257, so all of
    // them go, not just the newest: a partial list would look complete to the reader.
    if (record->entries.size() > kMostPendingEntries) {
      record->overflowed = true;
      record->entries.clear();
    }
  }
  // Raised even when the change brought no entries, since its bits alone are worth a read.
  record->signaled = true;
  Signalled().notify_all();
}

// Everything a refresh reports: the fields asked for, of every printer the
// record covers and every job queued on them.
std::vector<Entry> Everything(const Lock& lock, const ChangeRecord& record) {
  // Goes printer by printer, its own fields first and then those of its jobs. A job that is no
  // longer queued can still be in the list, so it is skipped.
  std::vector<Entry> entries;
  for (const Printer& printer : Shared(lock).printers) {
    if (!Covers(record, printer)) continue;
    AddPrinterEntries(lock, record, printer, &entries);
    for (const auto& job : Shared(lock).jobs) {
      if (job->queued && job->printer == printer.name) {
        AddJobEntries(record, *job, &entries);
      }
    }
  }
  return entries;
}

// One block, as the spooler hands it out: the header, the entries, then
// the strings they point to.
PPRINTER_NOTIFY_INFO MakeInfo(const Lock& lock, DWORD flags,
                              const std::vector<Entry>& entries) {
  // The struct already holds one aData element, so the size is counted from that member's offset.
  // No entries still leave room for one element; 3 entries take 3, and the strings start right
  // behind them.
  const size_t head =
      offsetof(PRINTER_NOTIFY_INFO, aData) +
      std::max<size_t>(1, entries.size()) * sizeof(PRINTER_NOTIFY_INFO_DATA);
  size_t strings = 0;
  for (const Entry& entry : entries) {
    if (entry.isText) strings += (entry.text.size() + 1) * sizeof(wchar_t);
  }
  // A single allocation, so one free releases entries and strings together. It is zeroed, so the
  // parts of an entry not written below read as 0.
  auto* block = static_cast<BYTE*>(std::calloc(1, head + strings));
  if (block == nullptr) throw std::bad_alloc();
  auto* info = reinterpret_cast<PPRINTER_NOTIFY_INFO>(block);
  info->Version = 2;
  info->Flags = flags;
  info->Count = static_cast<DWORD>(entries.size());
  auto* text = reinterpret_cast<wchar_t*>(block + head);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    PRINTER_NOTIFY_INFO_DATA& data = info->aData[i];
    data.Type = entry.type;
    data.Field = entry.field;
    data.Id = entry.id;
    if (entry.isText) {
      const size_t bytes = (entry.text.size() + 1) * sizeof(wchar_t);
      std::memcpy(text, entry.text.c_str(), bytes);
      // In bytes and with the terminator: a name of 4 characters gives 5 * sizeof(wchar_t).
      data.NotifyData.Data.cbBuf = static_cast<DWORD>(bytes);
      data.NotifyData.Data.pBuf = text;
      text += entry.text.size() + 1;
    } else {
      data.NotifyData.adwData[0] = entry.value;
    }
  }
  Live(lock).infos[info] = true;
  return info;
}

// Copies the field lists, so the caller's options need not outlive the call. On failure the record
// may be half filled; FindFirstPrinterChangeNotification drops it then, before it is registered.
bool ReadFields(const PRINTER_NOTIFY_OPTIONS* options, ChangeRecord* record) {
  if (options->Version != 2 || (options->Count != 0 && !options->pTypes)) {
    return false;
  }
  for (DWORD i = 0; i < options->Count; ++i) {
    const PRINTER_NOTIFY_OPTIONS_TYPE& type = options->pTypes[i];
    // A null array is accepted with a count of 0, where the insert below adds nothing.
    if (type.Count != 0 && type.pFields == nullptr) return false;
    std::vector<WORD>* fields = nullptr;
    if (type.Type == PRINTER_NOTIFY_TYPE) fields = &record->printerFields;
    if (type.Type == JOB_NOTIFY_TYPE) fields = &record->jobFields;
    if (fields == nullptr) return false;
    // Appends, so two blocks of the same type add up and a field named twice is reported twice.
    fields->insert(fields->end(), type.pFields, type.pFields + type.Count);
  }
  record->withOptions = true;
  return true;
}

// True means that the error is set and the caller must return its own failure value at once.
bool Injected(const char* function, Api api) {
  if (auto code = Enter(function, api)) {
    SetLastError(*code);
    return true;
  }
  return false;
}

}  // namespace

// Works from the printer passed in and not from the list, so RemovePrinter can report one it has
// already erased.
void NotifyPrinter(const Lock& lock, const Printer& printer, DWORD change) {
  for (ChangeRecord* record : Changes(lock)) {
    if (!Covers(*record, printer) || !Wants(*record, change)) continue;
    std::vector<Entry> entries;
    // A deleted printer has no fields left to report; the record still gets the change bit and
    // wakes its waiter.
    if (change != PRINTER_CHANGE_DELETE_PRINTER) {
      AddPrinterEntries(lock, *record, printer, &entries);
    }
    Record(record, change, entries);
  }
}

void NotifyJob(const Lock& lock, const Job& job, DWORD change) {
  // Null if no such printer is found. A watch on one printer goes by the name in the job and can
  // still match, while a server's watch needs the printer's options and cannot.
  const Printer* printer = FindPrinter(lock, job.printer);
  for (ChangeRecord* record : Changes(lock)) {
    bool covers = record->server ? printer && Covers(*record, *printer)
                                 : record->printer == job.printer;
    if (!covers || !Wants(*record, change)) continue;
    std::vector<Entry> entries;
    AddJobEntries(*record, job, &entries);
    Record(record, change, entries);
  }
}

// Afterwards the record takes no more changes and reading it fails, but it stays registered until
// FindClosePrinterChangeNotification.
void ForgetWatched(const Lock& lock, const HandleRecord* handle) {
  for (ChangeRecord* record : Changes(lock)) {
    if (record->watched == handle) record->watched = nullptr;
  }
}

}  // namespace spoolersim::detail

using namespace spoolersim::detail;

extern "C" HANDLE FindFirstPrinterChangeNotification(HANDLE printer,
                                                     DWORD filter,
                                                     DWORD options,
                                                     LPVOID notifyOptions) {
  (void)options;  // the category (PRINTER_NOTIFY_CATEGORY_*) is not simulated
  if (Injected("FindFirstPrinterChangeNotification", Api::kSpooler)) {
    return INVALID_HANDLE_VALUE;
  }
  Lock lock(Mutex());
  auto* handle = static_cast<HandleRecord*>(printer);
  // Checked before the first dereference, so a handle that isn't registered is refused without
  // being read.
  if (Shared(lock).handles.count(handle) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  auto record = std::make_shared<ChangeRecord>();
  record->watched = handle;
  record->printer = handle->printer;
  record->server = handle->server;
  record->filter = filter;
  if (notifyOptions != nullptr &&
      !ReadFields(static_cast<const PRINTER_NOTIFY_OPTIONS*>(notifyOptions),
                  record.get())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // A filter or options alone will do. With neither, no change could pass Wants.
  if (filter == 0 && !record->withOptions) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  // Registered last, so a failed call leaves nothing behind. The map owns the record, and the
  // handle is its bare address.
  Live(lock).waitables[record.get()] = record;
  return record.get();
}

extern "C" BOOL FindNextPrinterChangeNotification(HANDLE change, PDWORD changed,
                                                  LPVOID notifyOptions,
                                                  LPVOID* notifyInfo) {
  // Cleared before anything can fail, so the caller never finds a leftover pointer to free.
  if (notifyInfo != nullptr) *notifyInfo = nullptr;
  if (Injected("FindNextPrinterChangeNotification", Api::kSpooler)) {
    return FALSE;
  }
  Lock lock(Mutex());
  auto* record = Find<ChangeRecord>(lock, change);
  if (record == nullptr || record->watched == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto* asked = static_cast<const PRINTER_NOTIFY_OPTIONS*>(notifyOptions);
  const bool refresh =
      asked != nullptr && (asked->Flags & PRINTER_NOTIFY_OPTIONS_REFRESH) != 0;
  // The read uses up what was collected and lowers the flag under one lock, so a change that comes
  // later raises it again and isn't lost.
  if (changed != nullptr) *changed = record->changes;
  record->changes = 0;
  record->signaled = false;
  std::vector<Entry> entries = std::move(record->entries);
  record->entries.clear();
  State& state = Shared(lock);
  // A refresh goes first: it reports everything, which makes an overflow harmless, and it leaves
  // discardNextNotification set for a later read.
  const bool discard =
      !refresh && (state.discardNextNotification || record->overflowed);
  // Without a refresh or a discard, this makes the call succeed with a null info pointer, and the
  // entries taken above are dropped.
  const bool noInfo = record->noInfo;
  record->overflowed = false;
  record->noInfo = false;
  // The bits and entries are used up even if the caller gave no place for the info, but
  // discardNextNotification is not.
  if (!record->withOptions || notifyInfo == nullptr) return TRUE;
  if (refresh) {
    // The caller is about to get the full state, so changes can be collected again from here.
    record->muted = false;
    *notifyInfo = MakeInfo(lock, 0, Everything(lock, *record));
  } else if (discard) {
    state.discardNextNotification = false;
    // Nothing more until the caller asks for everything again.
    record->muted = true;
    *notifyInfo = MakeInfo(lock, PRINTER_NOTIFY_INFO_DISCARDED, {});
  } else if (!noInfo) {
    *notifyInfo = MakeInfo(lock, 0, entries);
  }
  return TRUE;
}

extern "C" BOOL FreePrinterNotifyInfo(PPRINTER_NOTIFY_INFO notifyInfo) {
  if (Injected("FreePrinterNotifyInfo", Api::kSpooler)) return FALSE;
  Lock lock(Mutex());
  auto& infos = Live(lock).infos;
  // The erase is both the check and the unregistering. A null pointer, or a block already freed,
  // isn't in the map and fails before it reaches free.
  if (infos.erase(notifyInfo) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::free(notifyInfo);
  return TRUE;
}

extern "C" BOOL FindClosePrinterChangeNotification(HANDLE change) {
  if (Injected("FindClosePrinterChangeNotification", Api::kSpooler)) {
    return FALSE;
  }
  Lock lock(Mutex());
  if (Find<ChangeRecord>(lock, change) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A wait still holding it keeps it until the wait ends.
  Live(lock).waitables.erase(change);
  return TRUE;
}

extern "C" HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes,
                               BOOL manualReset, BOOL initialState,
                               LPCWSTR name) {
  (void)attributes;
  if (Injected("CreateEventW", Api::kKernel)) return nullptr;
  if (name != nullptr) {  // named events are not simulated
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto event = std::make_shared<Event>();
  event->manualReset = manualReset != FALSE;
  event->signaled = initialState != FALSE;
  Lock lock(Mutex());
  Live(lock).waitables[event.get()] = event;
  return event.get();
}

extern "C" BOOL SetEvent(HANDLE event) {
  if (Injected("SetEvent", Api::kKernel)) return FALSE;
  Lock lock(Mutex());
  auto* found = Find<Event>(lock, event);
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // The flag stays up if nobody is waiting, so the next wait returns at once. Setting it twice
  // before a wait counts once.
  found->signaled = true;
  Signalled().notify_all();
  return TRUE;
}

extern "C" BOOL CloseHandle(HANDLE object) {
  if (Injected("CloseHandle", Api::kKernel)) return FALSE;
  Lock lock(Mutex());
  // Change handles are closed with FindClosePrinterChangeNotification.
  if (Find<Event>(lock, object) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A wait under way keeps the event alive, but SetEvent can no longer find it.
  Live(lock).waitables.erase(object);
  return TRUE;
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles,
                                        BOOL waitAll, DWORD milliseconds) {
  if (Injected("WaitForMultipleObjects", Api::kKernel)) return WAIT_FAILED;
  // Waiting for all of them is not simulated.
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr ||
      waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Lock lock(Mutex());
  // The wait gives up the mutex while it sleeps, and a close may then erase the map's reference;
  // these keep the objects alive until the wait returns.
  std::vector<std::shared_ptr<Waitable>> objects;
  auto& waitables = Live(lock).waitables;
  for (DWORD i = 0; i < count; ++i) {
    auto found = waitables.find(handles[i]);
    if (found == waitables.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(found->second);
  }
  DWORD hit = 0;
  // Runs with the mutex held, before the first sleep and after each wake-up. The lowest index
  // wins: if objects 1 and 2 are both signaled, hit is 1 and object 2 keeps its flag.
  auto ready = [&] {
    for (DWORD i = 0; i < count; ++i) {
      if (objects[i]->signaled) {
        hit = i;
        return true;
      }
    }
    return false;
  };
  // INFINITE is 0xFFFFFFFF, which taken as milliseconds would end after some 49 days, so it needs
  // a wait without a limit. A timeout of 0 goes to wait_for, which checks the flags without
  // waiting for a change.
  if (milliseconds == INFINITE) {
    Signalled().wait(lock, ready);
  } else if (!Signalled().wait_for(
                 lock, std::chrono::milliseconds(milliseconds), ready)) {
    return WAIT_TIMEOUT;
  }
  // The mutex is held again here, so an auto-reset event goes to one waiter: another thread woken
  // by the same notify_all finds the flag down and sleeps on.
  if (!objects[hit]->manualReset) objects[hit]->signaled = false;
  return WAIT_OBJECT_0 + hit;
}

namespace spoolersim {

void SetPrinterStatus(const std::wstring& name, DWORD status,
                      std::optional<DWORD> attributes, bool quiet) {
  Lock lock(Mutex());
  Printer* printer = FindPrinter(lock, name);
  if (printer == nullptr) printer = ResolvePrinter(lock, name);
  if (printer == nullptr) {
    throw std::invalid_argument("the simulator has no printer " +
                                std::string(name.begin(), name.end()));
  }
  // Without attributes the old ones stay. A quiet change wakes nobody, yet a later refresh reports
  // it, because Everything reads these options.
  printer->options.status = status;
  if (attributes) printer->options.attributes = *attributes;
  if (!quiet) NotifyPrinter(lock, *printer, PRINTER_CHANGE_SET_PRINTER);
}

void RemovePrinter(const std::wstring& name) {
  Lock lock(Mutex());
  State& state = Shared(lock);
  Printer* found = FindPrinter(lock, name);
  if (found == nullptr) found = ResolvePrinter(lock, name);
  if (found == nullptr) {
    throw std::invalid_argument("the simulator has no printer " +
                                std::string(name.begin(), name.end()));
  }
  // Copied first, because found points into the vector that the erase below changes, and the
  // notification still needs the name and options.
  Printer removed = *found;
  state.printers.erase(state.printers.begin() +
                       (found - state.printers.data()));
  // Deleting a printer deletes its queue.
  for (const auto& job : state.jobs) {
    // The jobs stay in the list and are just marked as no longer queued, with no job notification
    // of their own.
    if (job->printer == removed.name) job->queued = false;
  }
  NotifyPrinter(lock, removed, PRINTER_CHANGE_DELETE_PRINTER);
}

// One flag for all change handles: the first read that wants info and isn't a refresh uses it up.
// It wakes nobody by itself.
void DiscardNext() {
  Lock lock(Mutex());
  Shared(lock).discardNextNotification = true;
}

// Simulates a wake-up whose read gives no info. Without a printer it reaches every live watch;
// with one, the watches on that name and on servers that cover it.
void WakeWithoutInfo(const std::optional<std::wstring>& printer) {
  Lock lock(Mutex());
  const Printer* found = printer ? FindPrinter(lock, *printer) : nullptr;
  for (ChangeRecord* record : Changes(lock)) {
    if (record->muted || record->watched == nullptr) continue;
    if (printer && record->printer != *printer &&
        !(record->server && found && Covers(*record, *found))) {
      continue;
    }
    // The change bits are left alone, so if nothing else happened the read reports 0 changes as
    // well.
    record->noInfo = true;
    record->signaled = true;
  }
  Signalled().notify_all();
}

NotificationCounts OpenNotifications() {
  Lock lock(Mutex());
  NotificationCounts counts;
  for (const auto& [handle, object] : Live(lock).waitables) {
    // The map holds just two kinds of object, so whatever is not a change record is an event.
    // Closed objects that a wait still holds are not counted.
    if (dynamic_cast<const ChangeRecord*>(object.get())) {
      ++counts.changes;
    } else {
      ++counts.events;
    }
  }
  counts.infos = Live(lock).infos.size();
  return counts;
}

}  // namespace spoolersim
