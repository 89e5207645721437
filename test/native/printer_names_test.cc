// The name rules both spoolers share (spooler/printer_names.h).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "spooler/printer_names.h"

namespace {

TEST(PrinterNamesTest, APortIsOneToFiveDigitsFromOneTo65535) {
  const struct {
    const char* digits;
    // Empty braces stand for "no port".
    std::optional<int> port;
  } cases[] = {
      {"1", 1},    {"631", 631},  {"65535", 65535},   {"00080", 80},
      {"0", {}},   {"65536", {}}, {"99999", {}},      {"000080", {}},
      {"", {}},    {"+80", {}},   {"-1", {}},         {" 80", {}},
      {"80 ", {}}, {"8o", {}},    {"4294967297", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brindlecot::PortNumber(c.digits), c.port) << c.digits;
  }
}

TEST(PrinterNamesTest, PrinterUrisAndMachineNamesAreToldByTheirStart) {
  // Letter case does not matter and nothing need follow the slashes. Below, a leading space or a
  // missing slash is enough to fail.
  for (const char* uri : {"ipp://h/p", "IPPS://h/p", "Ipp://", "ipps://"}) {
    EXPECT_TRUE(brindlecot::IsPrinterUri(uri)) << uri;
  }
  for (const char* name : {"", "ipp", "ipp:/h", "http://h/p", " ipp://h/p",
                           "Office ipp://h/p", "ipp:\\\\h"}) {
    EXPECT_FALSE(brindlecot::IsPrinterUri(name)) << name;
  }
  // Two backslashes at the very start decide, for narrow and wide strings alike.
  EXPECT_TRUE(brindlecot::NamesItsMachine(std::string("\\\\host")));
  EXPECT_TRUE(brindlecot::NamesItsMachine(std::wstring(L"\\\\host\\Till")));
  EXPECT_TRUE(brindlecot::NamesItsMachine(std::wstring(L"\\\\")));
  EXPECT_FALSE(brindlecot::NamesItsMachine(std::string("\\host")));
  EXPECT_FALSE(brindlecot::NamesItsMachine(std::wstring(L"Till\\\\")));
  EXPECT_FALSE(brindlecot::NamesItsMachine(std::wstring()));
}

}  // namespace
