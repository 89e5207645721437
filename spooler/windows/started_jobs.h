// The jobs this process started, by printer and id, for a watch of a
// spooler that lists no jobs: Wine's EnumJobsW is a stub, while its GetJobW
// answers by id for as long as Wine holds the job (until the job's
// EndDocPrinter has handed it on to CUPS). Such a watch asks GetJobW for
// the ids started since its last read: an answer the spooler gives, for
// jobs this process knows it started, and nothing guessed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brindlecot {

// The notes kept: a watch that falls behind by more starts than this
// misses the older ones.
constexpr size_t kStartedJobsKept = 256;

// A note made before its job starts, so that memory running out fails the
// job before the spooler holds anything of it; kept once the spooler gave
// the job its id.
class StartedJobNote {
 public:
  // The printer's name as the job opens it. Throws std::bad_alloc.
  explicit StartedJobNote(const std::wstring& printer);
  void Keep(uint32_t id) noexcept;

 private:
  std::wstring printer_;
};

// The ids noted for `printer` (its name compared without regard to case)
// after `*mark`, oldest first; `*mark` moves past every note there is. A
// mark of 0 is before every note.
std::vector<uint32_t> StartedJobsSince(const std::wstring& printer,
                                       uint64_t* mark);

}  // namespace brindlecot
