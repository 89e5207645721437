// The notes of the jobs this process started, which a watch of a spooler
// that lists no jobs asks GetJobW about: by printer without regard to case,
// each once, and the newest kept when more come than fit.
#include "spooler/windows/started_jobs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using brindlecot::kStartedJobsKept;
using brindlecot::StartedJobNote;
using brindlecot::StartedJobsSince;
using Ids = std::vector<uint32_t>;

void Start(const std::wstring& printer, uint32_t id) {
  StartedJobNote note(printer);
  note.Keep(id);
}

TEST(StartedJobsTest, EachWatchGetsItsPrintersJobsOnceInOrder) {
  uint64_t till = 0;
  uint64_t labels = 0;
  StartedJobsSince(L"Till", &till);  // the notes of earlier tests
  StartedJobsSince(L"Labels", &labels);
  Start(L"Till", 7);
  Start(L"Labels", 8);
  Start(L"TILL", 9);
  // Made and dropped before the spooler gave an id: no note.
  { StartedJobNote dropped(L"Till"); }
  EXPECT_EQ(StartedJobsSince(L"till", &till), (Ids{7, 9}));
  EXPECT_EQ(StartedJobsSince(L"Till", &till), Ids{});
  Start(L"Till", 10);
  EXPECT_EQ(StartedJobsSince(L"Till", &till), Ids{10});
  EXPECT_EQ(StartedJobsSince(L"Labels", &labels), Ids{8});
}

TEST(StartedJobsTest, AWatchThatFallsBehindGetsTheNewestKept) {
  uint64_t behind = 0;
  StartedJobsSince(L"Busy", &behind);
  for (uint32_t id = 1; id <= kStartedJobsKept + 10; ++id) Start(L"Busy", id);
  Ids ids = StartedJobsSince(L"Busy", &behind);
  ASSERT_EQ(ids.size(), kStartedJobsKept);
  EXPECT_EQ(ids.front(), 11u);
  EXPECT_EQ(ids.back(), kStartedJobsKept + 10);
  // A first mark sees what is kept, whatever came before.
  uint64_t fresh = 0;
  EXPECT_EQ(StartedJobsSince(L"Busy", &fresh).size(), kStartedJobsKept);
}

}  // namespace
