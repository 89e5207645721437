#include "spooler/windows/started_jobs.h"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <utility>

namespace brindlecot {
namespace {

struct Note {
  uint64_t seq = 0;  // 0: no note yet
  std::wstring printer;
  uint32_t id = 0;
};

// The newest notes, the one of seq s at s % kStartedJobsKept.
struct Notes {
  std::mutex mutex;
  std::vector<Note> ring = std::vector<Note>(kStartedJobsKept);
  uint64_t last = 0;  // the seq of the newest note
};

// Never destroyed: a job or a watch may still run on another thread at exit.
Notes& Shared() {
  static Notes* notes = new Notes();
  return *notes;
}

bool SamePrinter(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

}  // namespace

StartedJobNote::StartedJobNote(const std::wstring& printer)
    : printer_(printer) {
  Shared();
}

void StartedJobNote::Keep(uint32_t id) noexcept {
  Notes& notes = Shared();
  std::lock_guard<std::mutex> lock(notes.mutex);
  uint64_t seq = notes.last + 1;
  Note& note = notes.ring[seq % kStartedJobsKept];
  note.seq = seq;
  note.printer = std::move(printer_);
  note.id = id;
  notes.last = seq;
}

std::vector<uint32_t> StartedJobsSince(const std::wstring& printer,
                                       uint64_t* mark) {
  Notes& notes = Shared();
  std::vector<uint32_t> ids;
  std::lock_guard<std::mutex> lock(notes.mutex);
  uint64_t oldest =
      notes.last >= kStartedJobsKept ? notes.last - kStartedJobsKept + 1 : 1;
  for (uint64_t seq = std::max(*mark + 1, oldest); seq <= notes.last; ++seq) {
    const Note& note = notes.ring[seq % kStartedJobsKept];
    if (SamePrinter(note.printer, printer)) ids.push_back(note.id);
  }
  *mark = notes.last;
  return ids;
}

}  // namespace brindlecot
