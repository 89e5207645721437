/*
 * Checks the conversions between UTF-8 and UTF-16 on top of the simulated system calls. Malformed
 * text comes through with replacement characters, while injected faults show how each direction
 * fails: Utf8ToWide returns an error that names the text, and WideToUtf8 gives an empty string.
 */
#include <string>

#include "spooler/windows/text_conversion.h"
#include "test/native/sim_fixture.h"

namespace {

using TextConversionTest = SimulatorTest;
using namespace std::string_literals;

TEST_F(TextConversionTest, Utf8ToWideGivesUtf16CodeUnits) {
  const struct {
    // A std::string keeps its length, so the cases with the s suffix carry the bytes after the
    // zero into the call; a plain literal would be cut there.
    std::string utf8;
    std::wstring utf16;
  } cases[] = {
      {"Office", L"Office"},
      {"  ", L"  "},
      {"B\xC3\xBCro \xE2\x82\xAC", L"B\xFCro \x20AC"},
      {"\xF0\x9F\x96\xA8 Label", L"\xD83D\xDDA8 Label"},  // surrogate pair
      {"Office\0Other"s, L"Office"},  // the system stops at the zero byte
      {"\0Hidden"s, L""},
      {"bad \xC3( \xFF", L"bad \xFFFD( \xFFFD"},  // replaced, not refused
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brindlecot::Utf8ToWide(c.utf8, "printer name").value(), c.utf16);
  }
  EXPECT_EQ(
      brindlecot::Utf8ToWide("\xF0\x9F\x96\xA8", "printer name").value().size(),
      2u);
}

TEST_F(TextConversionTest, AnEmptyNameAsksTheSystemNothing) {
  EXPECT_EQ(brindlecot::Utf8ToWide("", "printer name").value(), L"");
  EXPECT_EQ(brindlecot::WideToUtf8(L""), "");
  EXPECT_TRUE(spoolersim::KernelCalls().empty());
}

TEST_F(TextConversionTest, ARefusedConversionSaysWhatWasNotConverted) {
  for (unsigned call : {0u, 1u}) {  // the size query, then the fill
    // The last argument is how many calls to let pass first: 0 refuses the size query, 1 the fill.
    spoolersim::FailNext("MultiByteToWideChar", ERROR_INVALID_PARAMETER, call);
    brindlecot::Result<std::wstring> wide =
        brindlecot::Utf8ToWide("Office", "printer name");
    ASSERT_FALSE(wide.ok()) << "call " << call;
    EXPECT_EQ(wide.error().code, brindlecot::ErrorCode::kInvalidArgument);
    EXPECT_EQ(wide.error().message, "Failed to convert printer name to UTF-16");
    spoolersim::Reset();
  }
}

TEST_F(TextConversionTest, WideToUtf8ReplacesLoneSurrogates) {
  EXPECT_EQ(brindlecot::WideToUtf8(L"a\xD800z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(brindlecot::WideToUtf8(L"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  // The size query passes and the fill is refused, so the result must be empty and not a sized but
  // unfilled string.
  spoolersim::FailNext("WideCharToMultiByte", ERROR_INVALID_PARAMETER, 1);
  EXPECT_EQ(brindlecot::WideToUtf8(L"refused fill"), "");
}

}  // namespace
