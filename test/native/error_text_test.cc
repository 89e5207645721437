/*
 * Checks how Windows error codes become UTF-8 message text and SpoolerError values. Tests first
 * prime the simulator with a system message or a failing API call, then compare the exact string
 * that FormatWindowsError or ApiError returns.
 */
#include <string>

#include "spooler/windows/windows_error.h"
#include "test/native/sim_fixture.h"

namespace {

using ErrorTextTest = SimulatorTest;

TEST_F(ErrorTextTest, TrimsOnlyTrailingWhiteSpace) {
  // Each row pairs UTF-16 system text with the UTF-8 bytes expected after trimming. The surrogate
  // pair D83D DE00 is one character, U+1F600, so it must come out as the four bytes F0 9F 98 80.
  const struct {
    std::wstring system;
    std::string expected;
  } cases[] = {
      {L"Access is denied.\r\n", "Access is denied."},
      {L"  Leading stays.\r\nInner lines stay.\r\n",
       "  Leading stays.\r\nInner lines stay."},
      {L"Blanks and tabs \t \v\f", "Blanks and tabs"},
      {L"Latin-1 spaces\x85\xA0", "Latin-1 spaces"},
      {L"Ideographic space\x3000", "Ideographic space"},  // via GetStringTypeW
      {L"Not white space\xFFFF", "Not white space\xEF\xBF\xBF"},
      {L"Inserts %1 stay %2.\r\n", "Inserts %1 stay %2."},
      {L"Zugriff verweigert \x2013 \xFC.\r\n",
       "Zugriff verweigert \xE2\x80\x93 \xC3\xBC."},
      {L"Emoji \xD83D\xDE00\r\n", "Emoji \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // Every row reuses code 4000, so the text must be set again before each call.
    spoolersim::SetMessage(4000, c.system);
    EXPECT_EQ(brindlecot::FormatWindowsError(4000), c.expected);
  }
}

TEST_F(ErrorTextTest, FallsBackToTheCodeInUnsignedDecimal) {
  spoolersim::SetMessage(5, std::nullopt);
  spoolersim::SetMessage(0, std::nullopt);
  // Trimming leaves nothing here, so the result must be the same fallback as for a code with no
  // text.
  spoolersim::SetMessage(77, L" \r\n\t");  // white space alone
  EXPECT_EQ(brindlecot::FormatWindowsError(5), "Windows printer error 5");
  EXPECT_EQ(brindlecot::FormatWindowsError(0), "Windows printer error 0");
  EXPECT_EQ(brindlecot::FormatWindowsError(77), "Windows printer error 77");
  // The largest 32-bit value would print as -1 if the code were formatted as signed.
  EXPECT_EQ(brindlecot::FormatWindowsError(4294967295u),
            "Windows printer error 4294967295");
}

// A failure never reads as nothing, nor as success.
TEST_F(ErrorTextTest, NoTextIsEmptyOrReadsAsSuccess) {
  spoolersim::FailNext("WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(brindlecot::FormatWindowsError(5), "Windows printer error 5");
  spoolersim::FailNext("WideCharToMultiByte", ERROR_NO_UNICODE_TRANSLATION, 1);
  EXPECT_EQ(brindlecot::ApiError("WritePrinter failed", 5).message,
            "WritePrinter failed: Windows printer error 5");

  // Code 0 has system text that announces success, so ApiError must use the numbered fallback
  // instead.
  spoolersim::SetMessage(0, L"The operation completed successfully.\r\n");
  EXPECT_EQ(brindlecot::ApiError("GetPrinterW failed", 0).message,
            "GetPrinterW failed: Windows printer error 0");
}

TEST_F(ErrorTextTest, TheTextNamesTheCallAndTheCodeItsCause) {
  brindlecot::SpoolerError error =
      brindlecot::ApiError("OpenPrinterW failed", 1801);
  EXPECT_EQ(error.message, "OpenPrinterW failed: The printer name is invalid.");
  EXPECT_EQ(error.code, brindlecot::ErrorCode::kPrinterNotFound);
  // The third argument sets the resulting code, while the text still comes from Windows error 5.
  error = brindlecot::ApiError("WritePrinter failed", 5,
                               brindlecot::ErrorCode::kJobFailed);
  EXPECT_EQ(error.message, "WritePrinter failed: Access is denied.");
  EXPECT_EQ(error.code, brindlecot::ErrorCode::kJobFailed);
}

}  // namespace
