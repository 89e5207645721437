// Watching printers on the Windows spooler, on a thread of the watch's own.
// A change notification is only a wake-up: on each, the printers it concerns
// are read again (GetPrinterW and EnumJobsW at level 2) and reported as the
// spooler has them now. Where the spooler sends no notifications (Wine's
// FindFirstPrinterChangeNotification is a stub), the same reads run on a
// timer instead.
//
//   named printers  one handle and one change handle each, waited on
//                   together with the stop event: at most 63 of them, as a
//                   wait takes 64 objects; more are polled
//   every printer   the server's handle (this machine's, or the target's
//                   print server), whose wake-ups are read as a new list
//                   (EnumPrintersW) and every printer on it. This machine's
//                   connections to other servers are not on its server's
//                   handle: they are read at each interval too.
#include "spooler/watch.h"

#include <windows.h>
#include <winspool.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "spooler/windows/printer_handle.h"
#include "spooler/windows/printer_name.h"
#include "spooler/windows/spooler_query.h"
#include "spooler/windows/started_jobs.h"
#include "spooler/windows/status_words.h"
#include "spooler/windows/text_conversion.h"
#include "spooler/windows/windows_error.h"

namespace brindlecot {
namespace {

// One of a wait's objects is the stop event.
constexpr size_t kMostNotifiedPrinters = MAXIMUM_WAIT_OBJECTS - 1;
// The pause before the spooler is asked again after a failure, doubled at
// each failure in a row.
constexpr DWORD kFirstPauseMs = 500;
constexpr DWORD kLongestPauseMs = 30000;
constexpr DWORD kEveryJob = 0xFFFFFFFFu;

constexpr DWORD kPrinterChanges =
    PRINTER_CHANGE_SET_PRINTER | PRINTER_CHANGE_DELETE_PRINTER;
constexpr DWORD kJobChanges =
    PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB | PRINTER_CHANGE_DELETE_JOB;

using Batch = std::vector<Observation>;

// A failed call in the module's words. Wine fails some calls without a code.
SpoolerError Failure(const char* context, DWORD code) {
  if (code == ERROR_SUCCESS) {
    return SpoolerError{ErrorCode::kSpoolerError,
                        std::string(context) + ": the spooler gave no reason"};
  }
  return ApiError(context, code);
}

bool IsUnavailable(DWORD code) {
  return ErrorCodeOf(code) == ErrorCode::kSpoolerUnavailable;
}

JobStatus StatusOf(const JOB_INFO_2W& info,
                   const std::vector<std::string>& printerStatus) {
  JobStatus status = JobStatusOf(info);
  status.printerStatus = printerStatus;
  return status;
}

// A handle of the spooler's, closed with `close` on every way out.
template <BOOL (*close)(HANDLE)>
class OwnedHandle {
 public:
  OwnedHandle() = default;
  ~OwnedHandle() { Close(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;

  // Takes `handle`; false, holding nothing, for none.
  bool Take(HANDLE handle) {
    Close();
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
    handle_ = handle;
    return true;
  }
  void Close() {
    if (handle_ == nullptr) return;
    close(handle_);
    handle_ = nullptr;
  }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

class ChangeHandle : public OwnedHandle<FindClosePrinterChangeNotification> {
 public:
  // False leaves the reason in GetLastError.
  bool Open(HANDLE watched, DWORD filter, PRINTER_NOTIFY_OPTIONS* options) {
    return Take(
        FindFirstPrinterChangeNotification(watched, filter, 0, options));
  }
};

// A print server's own handle: what change notifications for its every
// printer are asked on.
class ServerHandle : public OwnedHandle<ClosePrinter> {
 public:
  // This machine's server, or \\server. False leaves the reason in
  // GetLastError.
  bool Open(const std::optional<std::wstring>& server) {
    Close();
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, SERVER_ACCESS_ENUMERATE};
    // The spooler takes non-const pointers but does not write through them.
    LPWSTR name = server ? const_cast<LPWSTR>(server->c_str()) : nullptr;
    HANDLE opened = nullptr;
    if (!OpenPrinterW(name, &opened, &defaults)) return false;
    return Take(opened);
  }
};

// The fields every change handle asks for; a refresh asks for all of them
// again.
struct NotifyOptions {
  explicit NotifyOptions(bool jobs) {
    types[0] = {PRINTER_NOTIFY_TYPE, 0, 0, 0, 3, printerFields};
    types[1] = {JOB_NOTIFY_TYPE, 0, 0, 0, 2, jobFields};
    options = {2, 0, jobs ? 2u : 1u, types};
    refresh = options;
    refresh.Flags = PRINTER_NOTIFY_OPTIONS_REFRESH;
  }
  NotifyOptions(const NotifyOptions&) = delete;
  NotifyOptions& operator=(const NotifyOptions&) = delete;

  WORD printerFields[3] = {PRINTER_NOTIFY_FIELD_STATUS,
                           PRINTER_NOTIFY_FIELD_ATTRIBUTES,
                           PRINTER_NOTIFY_FIELD_CJOBS};
  WORD jobFields[2] = {JOB_NOTIFY_FIELD_STATUS, JOB_NOTIFY_FIELD_DOCUMENT};
  PRINTER_NOTIFY_OPTIONS_TYPE types[2];
  PRINTER_NOTIFY_OPTIONS options;
  PRINTER_NOTIFY_OPTIONS refresh;
};

// One printer as the watch follows it, and what was told of it. The change
// handle is declared after the printer's, so it is closed first.
struct Slot {
  std::string name;   // as reported
  std::wstring path;  // as opened
  PrinterHandle printer;
  ChangeHandle change;
  bool present = false;     // found at the last read
  bool connection = false;  // another server's printer, in this list
  std::optional<PrinterState> told;
  // Not done at the last read, as told; none: not told yet, being written.
  std::map<uint32_t, std::optional<JobStatus>> jobs;
  std::set<uint32_t> ended;  // told done, and listed still or just ended
  uint64_t startedMark = 0;  // this process's jobs asked for (StartedJobsSince)
};

enum class Read { kRead, kMissing, kFailed };
enum class End { kStopped, kFailed };

class WindowsWatch final : public PrinterWatch {
 public:
  WindowsWatch(SpoolerTarget target, WatchRequest request,
               std::shared_ptr<WatchSink> sink)
      : target_(std::move(target)),
        request_(std::move(request)),
        sink_(std::move(sink)),
        notify_(request_.jobs),
        everyPrinter_(!request_.names) {
    if (!everyPrinter_) {
      for (size_t i = 0; i < request_.printers.size(); ++i) {
        auto slot = std::make_unique<Slot>();
        slot->name = (*request_.names)[i];
        slot->path = PrinterPath(target_, request_.printers[i]);
        slots_.push_back(std::move(slot));
      }
    }
    const bool tooMany =
        !everyPrinter_ && slots_.size() > kMostNotifiedPrinters;
    mode_ = tooMany ? WatchMode::kPolling : WatchMode::kNotify;
  }

  ~WindowsWatch() override {
    if (thread_.joinable()) {
      stopping_ = true;
      SetEvent(stop_);
      thread_.join();
    }
    if (stop_ != nullptr) CloseHandle(stop_);
  }

  WatchMode mode() const override { return mode_; }

  Status Start() {
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr)
      return ApiError("CreateEventW failed", GetLastError());
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& refused) {
      return SpoolerError{
          ErrorCode::kSpoolerError,
          std::string("the watch's thread could not start: ") + refused.what()};
    }
    return Done{};
  }

 private:
  bool Polling() const { return mode_ == WatchMode::kPolling; }
  DWORD IntervalMs() const { return std::max<DWORD>(1, request_.intervalMs); }
  DWORD PrinterFilter() const {
    return kPrinterChanges | (request_.jobs ? kJobChanges : 0);
  }

  void Run() noexcept {
    bool outage = false;
    DWORD pauseMs = kFirstPauseMs;
    for (;;) {
      SpoolerError error;
      End end = End::kFailed;
      try {
        end = Session(&outage, &pauseMs, &error);
      } catch (const std::bad_alloc&) {
        error = SpoolerError{ErrorCode::kOutOfMemory,
                             "memory ran out while the printers were read"};
      } catch (const std::exception& e) {
        error = SpoolerError{ErrorCode::kSpoolerError, e.what()};
      }
      if (end == End::kStopped) break;
      Disconnect();
      if (!outage) {
        outage = true;
        Batch batch;
        try {
          Observation unreachable =
              Observation::Of(Observation::Kind::kUnreachable);
          unreachable.error = std::move(error);
          batch.push_back(std::move(unreachable));
          Emit(std::move(batch));
        } catch (const std::exception&) {
          // Memory ran out: said at the next failure, memory permitting.
          outage = false;
        }
      }
      if (Pause(pauseMs)) break;
      pauseMs = std::min(pauseMs * 2, kLongestPauseMs);
    }
    Disconnect();
  }

  // Connects, reads everything, then follows the changes until stopped or
  // until a call fails.
  End Session(bool* outage, DWORD* pauseMs, SpoolerError* error) {
    if (!Connect(error)) return End::kFailed;
    Batch batch;
    if (*outage)
      batch.push_back(Observation::Of(Observation::Kind::kReachable));
    if (!ReadAll(true, &batch, error)) return End::kFailed;
    Emit(std::move(batch));
    *outage = false;
    *pauseMs = kFirstPauseMs;
    return Follow(error);
  }

  bool Connect(SpoolerError* error) {
    if (!everyPrinter_ || Polling()) return true;
    if (!server_.Open(target_.server)) {
      *error = Failure("OpenPrinterW failed", GetLastError());
      return false;
    }
    return Arm(server_.get(), PrinterFilter() | PRINTER_CHANGE_ADD_PRINTER,
               &serverChange_, error);
  }

  void Disconnect() {
    serverChange_.Close();
    server_.Close();
    for (auto& slot : slots_) {
      slot->change.Close();
      slot->printer.Close();
    }
  }

  // Asks for notifications on `watched`. A spooler that sends none (Wine's
  // answer: no handle, no reason) is polled from now on; one that cannot be
  // reached fails the call.
  bool Arm(HANDLE watched, DWORD filter, ChangeHandle* change,
           SpoolerError* error) {
    if (change->Open(watched, filter, &notify_.options)) return true;
    DWORD code = GetLastError();
    if (IsUnavailable(code)) {
      *error = Failure("FindFirstPrinterChangeNotification failed", code);
      return false;
    }
    StartPolling();
    return true;
  }

  void StartPolling() {
    if (Polling()) return;
    serverChange_.Close();
    server_.Close();
    for (auto& slot : slots_) slot->change.Close();
    mode_ = WatchMode::kPolling;
    sink_->ModeChanged(WatchMode::kPolling);
  }

  // Every printer watched: with `snapshot`, each as it is now and then a
  // snapshot of those that exist; else what differs from what was told.
  // A read that fails tells nothing, and the session after it starts with
  // a snapshot.
  bool ReadAll(bool snapshot, Batch* batch, SpoolerError* error) {
    if (everyPrinter_ && !Enumerate(batch, error)) return false;
    std::vector<std::string> present;
    for (auto& slot : slots_) {
      switch (ReadSlot(*slot, snapshot, batch, error)) {
        case Read::kFailed:
          return false;
        case Read::kMissing:
          Vanished(*slot, batch);
          break;
        case Read::kRead:
          present.push_back(slot->name);
          break;
      }
    }
    if (everyPrinter_) {
      slots_.erase(std::remove_if(slots_.begin(), slots_.end(),
                                  [](const std::unique_ptr<Slot>& slot) {
                                    return !slot->present;
                                  }),
                   slots_.end());
    }
    if (!snapshot) return true;
    Observation seen = Observation::Of(Observation::Kind::kSnapshot);
    seen.names = std::move(present);
    batch->push_back(std::move(seen));
    return true;
  }

  // The spooler's list, as ListPrinters reads it: this machine's printers
  // and connections at level 4, a print server's shared printers at level 2.
  // Printers gone from it are reported removed.
  bool Enumerate(Batch* batch, SpoolerError* error) {
    Result<PrinterList> list = EnumeratePrinters(target_);
    if (!list.ok()) {
      *error = list.error();
      return false;
    }
    const bool remote = target_.server.has_value();
    std::vector<std::unique_ptr<Slot>> listed;
    for (const ListedPrinter& record : list.value().printers) {
      const wchar_t* name = record.name;
      if (name == nullptr || *name == 0) continue;
      // A name listed twice is one printer (Wine lists its registry's
      // printers by their Name values, which two keys may share).
      if (std::any_of(listed.begin(), listed.end(),
                      [&](const std::unique_ptr<Slot>& known) {
                        return known->path == name;
                      })) {
        continue;
      }
      std::unique_ptr<Slot> slot = TakeSlot(name);
      if (!slot) {
        slot = std::make_unique<Slot>();
        slot->path = name;
        slot->name = SpoolerText(name);
      }
      // A print server's own printers are what its handle reports on.
      slot->connection =
          !remote && (record.attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
      listed.push_back(std::move(slot));
    }
    for (auto& gone : slots_) {
      if (gone) Vanished(*gone, batch);
    }
    slots_ = std::move(listed);
    return true;
  }

  std::unique_ptr<Slot> TakeSlot(const wchar_t* path) {
    for (auto& slot : slots_) {
      if (slot && slot->path == path) return std::move(slot);
    }
    return nullptr;
  }

  void Vanished(Slot& slot, Batch* batch) {
    if (slot.present) {
      Observation removed = Observation::Of(Observation::Kind::kRemoved);
      removed.printerName = slot.name;
      batch->push_back(std::move(removed));
    }
    slot.present = false;
    slot.told.reset();
    slot.jobs.clear();
    slot.ended.clear();
    slot.change.Close();
    slot.printer.Close();
  }

  // The printer's state and its jobs, opening it (and asking for its
  // notifications) first where it is not open; with `all`, every state read,
  // else those that differ from what was told.
  Read ReadSlot(Slot& slot, bool all, Batch* batch, SpoolerError* error) {
    std::optional<PrinterRecord> record;
    for (int attempt = 0;; ++attempt) {
      if (slot.printer.get() == nullptr) {
        Status opened = slot.printer.Open(slot.path);
        if (!opened.ok()) {
          if (opened.error().code == ErrorCode::kPrinterNotFound) {
            return Read::kMissing;
          }
          *error = opened.error();
          return Read::kFailed;
        }
        if (!everyPrinter_ && !Polling() &&
            !Arm(slot.printer.get(), PrinterFilter(), &slot.change, error)) {
          return Read::kFailed;
        }
      }
      Result<PrinterRecord> read = ReadPrinterInfo(slot.printer.get());
      if (read.ok()) {
        record = std::move(read.value());
        break;
      }
      // A handle outlives its printer: opening it again tells a deleted
      // printer from a failing spooler.
      slot.change.Close();
      slot.printer.Close();
      ErrorCode cause = read.error().code;
      if (cause == ErrorCode::kPrinterNotFound) return Read::kMissing;
      if (attempt > 0 || cause == ErrorCode::kSpoolerUnavailable) {
        *error = read.error();
        return Read::kFailed;
      }
    }
    const PRINTER_INFO_2W& info = record->info;
    std::vector<std::string> status =
        PrinterStatusWords(info.Status, info.Attributes);
    PrinterState now;
    now.name = slot.name;
    now.status = status;
    now.jobs = info.cJobs;
    if (all || !slot.told || !SameState(*slot.told, now)) {
      Observation printer = Observation::Of(Observation::Kind::kPrinter);
      printer.printer = now;
      batch->push_back(std::move(printer));
    }
    slot.told = std::move(now);
    if (request_.jobs && !ReadJobs(slot, all, status, batch, error)) {
      return Read::kFailed;
    }
    // Every printer of a list is opened for each read only.
    if (everyPrinter_) slot.printer.Close();
    slot.present = true;
    return Read::kRead;
  }

  // Every job the queue lists, then those unfinished before that it no
  // longer lists, as GetJobW has them (unknown once the spooler forgot
  // them). Where the spooler lists none (Wine's stub), the jobs this process
  // started on the printer since the last read are asked for by id too.
  // With `all` each is told; else a job new or changed, and an end once.
  // A job is first told once its document is whole or it prints: read while
  // it is only being written it is processing, then pending, which would
  // tell it going back.
  bool ReadJobs(Slot& slot, bool all,
                const std::vector<std::string>& printerStatus, Batch* batch,
                SpoolerError* error) {
    std::vector<BYTE> buffer;
    DWORD code = 0;
    DWORD returned = 0;
    std::set<uint32_t> listed;
    std::map<uint32_t, std::optional<JobStatus>> open;
    std::set<uint32_t> ended;
    std::vector<uint32_t> started;
    auto tell = [&](JobStatus job, bool onlySpooling) {
      bool same = false;
      if (IsDone(job.state)) {
        same = slot.ended.count(job.id) != 0;
        ended.insert(job.id);
      } else {
        auto told = slot.jobs.find(job.id);
        bool untold = told == slot.jobs.end() || !told->second;
        if (untold && onlySpooling) {
          open[job.id] = std::nullopt;
          return;
        }
        same = !untold && SameState(*told->second, job);
        open[job.id] = job;
      }
      if (all || !same) {
        batch->push_back(Observation::OfJob(slot.name, std::move(job)));
      }
    };
    if (QueryGrowing(&buffer, &code,
                     [&](LPBYTE data, DWORD size, DWORD* needed) {
                       SetLastError(ERROR_SUCCESS);  // Wine sets none
                       returned = 0;
                       return EnumJobsW(slot.printer.get(), 0, kEveryJob, 2,
                                        data, size, needed, &returned);
                     })) {
      returned = std::min<DWORD>(
          returned, static_cast<DWORD>(buffer.size() / sizeof(JOB_INFO_2W)));
      for (DWORD i = 0; i < returned; ++i) {
        JOB_INFO_2W info;
        std::memcpy(&info, buffer.data() + i * sizeof info, sizeof info);
        JobStatus job = StatusOf(info, printerStatus);
        listed.insert(job.id);
        tell(std::move(job), IsOnlySpooling(info.Status));
      }
    } else if (code != ERROR_SUCCESS) {
      *error = Failure("EnumJobsW failed", code);
      return false;
    } else {
      // Wine's stub, which lists nothing and says nothing.
      for (uint32_t id : StartedJobsSince(slot.path, &slot.startedMark)) {
        if (slot.jobs.count(id) == 0) started.push_back(id);
      }
    }
    buffer.clear();
    for (const auto& unfinished : slot.jobs) {
      const uint32_t id = unfinished.first;
      if (listed.count(id) != 0) continue;
      JobStatus job;
      bool onlySpooling = false;
      if (!ReadJob(slot, id, printerStatus, &job, &onlySpooling, error)) {
        return false;
      }
      tell(std::move(job), onlySpooling);
    }
    for (uint32_t id : started) {
      JobStatus job;
      bool onlySpooling = false;
      if (!ReadJob(slot, id, printerStatus, &job, &onlySpooling, error)) {
        return false;
      }
      // Gone before the printer was first read: history, as a listed job
      // that had ended then would be.
      if (job.state == JobState::kUnknown && !slot.present) continue;
      tell(std::move(job), onlySpooling);
    }
    slot.jobs = std::move(open);
    slot.ended = std::move(ended);
    return true;
  }

  bool ReadJob(Slot& slot, uint32_t id,
               const std::vector<std::string>& printerStatus, JobStatus* job,
               bool* onlySpooling, SpoolerError* error) {
    std::vector<BYTE> buffer;
    DWORD code = 0;
    bool found = QueryGrowing(
        &buffer, &code, [&](LPBYTE data, DWORD size, DWORD* needed) {
          SetLastError(ERROR_SUCCESS);
          return GetJobW(slot.printer.get(), id, 2, data, size, needed);
        });
    if (found && buffer.size() >= sizeof(JOB_INFO_2W)) {
      JOB_INFO_2W info;
      std::memcpy(&info, buffer.data(), sizeof info);
      *job = StatusOf(info, printerStatus);
      *onlySpooling = IsOnlySpooling(info.Status);
      return true;
    }
    if (!found && IsUnavailable(code)) {
      *error = Failure("GetJobW failed", code);
      return false;
    }
    *job = JobStatus();
    job->id = id;
    job->state = JobState::kUnknown;
    job->printerStatus = printerStatus;
    return true;
  }

  // Waits for the stop event, a change or the interval, and reads what each
  // says to read.
  End Follow(SpoolerError* error) {
    for (;;) {
      std::vector<HANDLE> handles = {stop_};
      std::vector<Slot*> woken = {nullptr};
      if (!Polling()) {
        if (everyPrinter_) {
          if (serverChange_.get() != nullptr) {
            handles.push_back(serverChange_.get());
            woken.push_back(nullptr);
          }
        } else {
          // Each wait starts after the printer read last, so that one that
          // changes all the time cannot keep the others waiting.
          for (size_t i = 0; i < slots_.size(); ++i) {
            Slot* slot = slots_[(turn_ + i) % slots_.size()].get();
            if (slot->change.get() == nullptr) continue;
            handles.push_back(slot->change.get());
            woken.push_back(slot);
          }
        }
      }
      DWORD timeout = NeedsTimer() ? IntervalMs() : INFINITE;
      DWORD woke = WaitForMultipleObjects(static_cast<DWORD>(handles.size()),
                                          handles.data(), FALSE, timeout);
      if (woke == WAIT_OBJECT_0 || stopping_) return End::kStopped;
      Batch batch;
      bool read = false;
      if (woke == WAIT_TIMEOUT) {
        read = OnInterval(&batch, error);
      } else if (woke > WAIT_OBJECT_0 &&
                 woke - WAIT_OBJECT_0 < handles.size()) {
        DWORD index = woke - WAIT_OBJECT_0;
        read = OnChange(handles[index], woken[index], &batch, error);
      } else {
        *error = Failure("WaitForMultipleObjects failed", GetLastError());
      }
      if (!read) return End::kFailed;
      Emit(std::move(batch));
    }
  }

  bool NeedsTimer() const {
    if (Polling()) return true;
    for (const auto& slot : slots_) {
      if (everyPrinter_ ? slot->connection && slot->present : !slot->present) {
        return true;
      }
    }
    return false;
  }

  // Polling: everything. Otherwise the named printers not found yet, or the
  // connections no server handle reports.
  bool OnInterval(Batch* batch, SpoolerError* error) {
    if (Polling()) return ReadAll(false, batch, error);
    for (auto& slot : slots_) {
      if (everyPrinter_ ? !(slot->connection && slot->present)
                        : slot->present) {
        continue;
      }
      if (!Reread(*slot, batch, error)) return false;
    }
    return true;
  }

  // Takes what the change handle has (the refresh after a discard
  // included), then reads what it concerns: its printer, or for the
  // server's handle every printer. After a discard, whatever was missed is
  // told as a full read.
  bool OnChange(HANDLE change, Slot* slot, Batch* batch, SpoolerError* error) {
    bool discarded = false;
    if (!TakeChanges(change, &discarded, error)) return false;
    if (discarded) return ReadAll(true, batch, error);
    if (slot == nullptr) return ReadAll(false, batch, error);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].get() == slot) turn_ = i + 1;
    }
    return Reread(*slot, batch, error);
  }

  // Reads a printer again; one that is gone is reported removed.
  bool Reread(Slot& slot, Batch* batch, SpoolerError* error) {
    switch (ReadSlot(slot, false, batch, error)) {
      case Read::kFailed:
        return false;
      case Read::kMissing:
        Vanished(slot, batch);
        break;
      case Read::kRead:
        break;
    }
    return true;
  }

  // What the change handle collected is not needed (the printer is read
  // again instead), but it must be taken for the handle to wait again, and
  // after a discard nothing more comes until everything is asked for.
  bool TakeChanges(HANDLE change, bool* discarded, SpoolerError* error) {
    DWORD changed = 0;
    LPVOID taken = nullptr;
    if (!FindNextPrinterChangeNotification(change, &changed, nullptr, &taken)) {
      *error =
          Failure("FindNextPrinterChangeNotification failed", GetLastError());
      return false;
    }
    auto* info = static_cast<PPRINTER_NOTIFY_INFO>(taken);
    *discarded =
        info != nullptr && (info->Flags & PRINTER_NOTIFY_INFO_DISCARDED) != 0;
    if (info != nullptr) FreePrinterNotifyInfo(info);
    if (!*discarded) return true;
    taken = nullptr;
    if (!FindNextPrinterChangeNotification(change, &changed, &notify_.refresh,
                                           &taken)) {
      *error =
          Failure("FindNextPrinterChangeNotification failed", GetLastError());
      return false;
    }
    if (taken != nullptr) {
      FreePrinterNotifyInfo(static_cast<PPRINTER_NOTIFY_INFO>(taken));
    }
    return true;
  }

  // True when the watch is to stop.
  bool Pause(DWORD ms) {
    DWORD woke = WaitForMultipleObjects(1, &stop_, FALSE, ms);
    if (woke == WAIT_FAILED) {
      // Nothing to wait on: a short sleep, so that a stop is seen soon.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return woke == WAIT_OBJECT_0 || stopping_;
  }

  void Emit(Batch batch) {
    if (!batch.empty()) sink_->Observe(std::move(batch));
  }

  SpoolerTarget target_;
  WatchRequest request_;
  std::shared_ptr<WatchSink> sink_;
  NotifyOptions notify_;
  const bool everyPrinter_;
  std::atomic<WatchMode> mode_{WatchMode::kNotify};
  std::atomic<bool> stopping_{false};
  HANDLE stop_ = nullptr;
  // Touched by the watch's thread only, once it runs.
  std::vector<std::unique_ptr<Slot>> slots_;
  ServerHandle server_;
  ChangeHandle serverChange_;
  size_t turn_ = 0;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<PrinterWatch>> StartPrinterWatch(
    const SpoolerTarget& target, WatchRequest request,
    std::shared_ptr<WatchSink> sink) {
  if (!sink ||
      (request.names && request.names->size() != request.printers.size())) {
    return SpoolerError{ErrorCode::kInvalidArgument,
                        "a watch takes a sink and one name for each printer"};
  }
  auto watch = std::make_unique<WindowsWatch>(target, std::move(request),
                                              std::move(sink));
  Status started = watch->Start();
  if (!started.ok()) return started.error();
  return std::unique_ptr<PrinterWatch>(std::move(watch));
}

}  // namespace brindlecot
