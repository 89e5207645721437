// A second print server: its shared printers are reached as \\server\name,
// listed by naming the server, and kept apart from this machine's printers.
#include <windows.h>
#include <winspool.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test/native/sim_fixture.h"

namespace {

// EnumPrintersW's size query and fill; false with the call's last error.
bool Enumerate(DWORD flags, const wchar_t* name, DWORD level,
               std::vector<BYTE>& buffer, DWORD& returned, DWORD& error) {
  // The call takes a writable LPWSTR, so it gets a copy of the name. A null name stays null
  // instead of turning into an empty string, so the call sees what the test passed.
  std::wstring copy = name ? name : L"";
  LPWSTR target = name ? copy.data() : nullptr;
  DWORD needed = 0;
  returned = 0;
  // With no buffer, ERROR_INSUFFICIENT_BUFFER is the expected answer and leaves the size in
  // needed. Any other failure is the result the caller wants to see. A query that succeeds goes on
  // to the fill as well.
  if (!EnumPrintersW(flags, target, level, nullptr, 0, &needed, &returned) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    error = GetLastError();
    return false;
  }
  // This replaces what an earlier call left, so records read from the same buffer before are no
  // longer valid. The strings of the new records lie in it too, so it must outlive them.
  buffer.assign(needed, 0);
  if (!EnumPrintersW(flags, target, level, buffer.data(), needed, &needed,
                     &returned)) {
    error = GetLastError();
    return false;
  }
  return true;
}

// Building a wstring from a null pointer is undefined, so a field left null becomes a text that
// fails the comparison and reads clearly in the message.
std::wstring Text(LPCWSTR text) { return text ? text : L"(null)"; }

class SimulatorServerTest : public SimulatorTest {
 protected:
  // The base SetUp empties the simulator, so it has to run first. The servers come before the
  // printers because AddPrinter throws for a server it does not know.
  void SetUp() override {
    SimulatorTest::SetUp();
    spoolersim::AddServer(L"\\\\PS1");
    spoolersim::AddServer(L"PS2");
    spoolersim::AddPrinter(L"Labels", Shared(L"PS1"));
    spoolersim::AddPrinter(L"Back office", OnServer(L"PS1"));  // not shared
    // Another spelling of the same server: the listing below expects this printer under \\PS1, as
    // the server was first added.
    spoolersim::AddPrinter(L"Receipts", Shared(L"\\\\ps1"));
    spoolersim::AddPrinter(L"Elsewhere", Shared(L"PS2"));
    spoolersim::AddPrinter(L"Labels");  // this machine's, same name
  }

  static spoolersim::PrinterOptions OnServer(const wchar_t* server) {
    spoolersim::PrinterOptions options;
    options.server = server;
    return options;
  }
  static spoolersim::PrinterOptions Shared(const wchar_t* server) {
    spoolersim::PrinterOptions options = OnServer(server);
    // The flag is added to the default attributes, so the others stay as PrinterOptions sets them.
    options.attributes |= PRINTER_ATTRIBUTE_SHARED;
    return options;
  }
};

TEST_F(SimulatorServerTest, ListingAServerGivesItsSharedPrintersByFullName) {
  std::vector<BYTE> buffer;
  DWORD returned = 0, error = 0;
  ASSERT_TRUE(
      Enumerate(PRINTER_ENUM_NAME, L"\\\\ps1", 2, buffer, returned, error))
      << error;
  // Of the five printers added, PS1 has three and shares two. Back office is left out as unshared
  // and Elsewhere because it is on PS2.
  ASSERT_EQ(returned, 2u);
  const auto* two = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  EXPECT_EQ(Text(two[0].pPrinterName), L"\\\\PS1\\Labels");
  EXPECT_EQ(Text(two[0].pServerName), L"\\\\PS1");
  EXPECT_EQ(Text(two[0].pShareName), L"Labels");
  EXPECT_EQ(Text(two[1].pPrinterName), L"\\\\PS1\\Receipts");
  EXPECT_TRUE(two[0].Attributes & PRINTER_ATTRIBUTE_NETWORK);
  EXPECT_FALSE(two[0].Attributes & PRINTER_ATTRIBUTE_LOCAL);

  ASSERT_TRUE(
      Enumerate(PRINTER_ENUM_NAME, L"\\\\PS1", 1, buffer, returned, error))
      << error;
  ASSERT_EQ(returned, 2u);
  const auto* one = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
  EXPECT_EQ(Text(one[1].pName), L"\\\\PS1\\Receipts");
  // The description is the full name and the driver, each followed by a comma, with nothing after
  // the last one here.
  EXPECT_EQ(Text(one[1].pDescription),
            L"\\\\PS1\\Receipts,brindlecot simulated driver,");

  // This machine's list holds none of them.
  ASSERT_TRUE(Enumerate(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr,
                        4, buffer, returned, error));
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(Text(reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data())
                     ->pPrinterName),
            L"Labels");
  // An empty list is a success with a count of zero, not an error, so Enumerate still has to
  // return true.
  ASSERT_TRUE(Enumerate(PRINTER_ENUM_LOCAL | PRINTER_ENUM_SHARED, nullptr, 4,
                        buffer, returned, error));
  EXPECT_EQ(returned, 0u) << "this machine shares nothing";
}

TEST_F(SimulatorServerTest, AServerPrinterTakesJobsApartFromTheLocalOne) {
  wchar_t remote[] = L"\\\\ps1\\Labels", local[] = L"Labels";
  HANDLE handle = nullptr;
  ASSERT_TRUE(OpenPrinterW(remote, &handle, nullptr));
  BYTE info[1024];
  DWORD needed = 0;
  ASSERT_TRUE(GetPrinterW(handle, 2, info, sizeof info, &needed));
  const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info);
  EXPECT_EQ(Text(printer->pPrinterName), L"\\\\PS1\\Labels");
  EXPECT_EQ(Text(printer->pServerName), L"\\\\PS1");

  DOC_INFO_1W doc = {local, nullptr, nullptr};
  DWORD id = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&doc));
  ASSERT_NE(id, 0u);
  EndDocPrinter(handle);
  BYTE job[1024];
  // The job is still found by its id after EndDocPrinter, through the handle that started it.
  ASSERT_TRUE(GetJobW(handle, id, 2, job, sizeof job, &needed));
  // The server names the printer as it knows it.
  EXPECT_EQ(Text(reinterpret_cast<const JOB_INFO_2W*>(job)->pPrinterName),
            L"Labels");
  ClosePrinter(handle);
  ASSERT_EQ(spoolersim::Jobs().size(), 1u);
  // Unlike the job record above, the simulator's own list gives the full name, which is what tells
  // this job from one on the local Labels.
  EXPECT_EQ(spoolersim::Jobs()[0].printer, L"\\\\PS1\\Labels");

  // The same id asked of the local printer is refused, so two printers with the same short name do
  // not see each other's jobs.
  ASSERT_TRUE(OpenPrinterW(local, &handle, nullptr));
  EXPECT_FALSE(GetJobW(handle, id, 2, job, sizeof job, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ClosePrinter(handle);
}

TEST_F(SimulatorServerTest, NamesNoServerAnswersFailAsWindowsFailsThem) {
  // AddServer takes a name with or without backslashes, as the fixture shows, but a listing by
  // name needs them, so plain PS1 is an invalid name here.
  struct Case {
    const char* what;
    DWORD flags;
    const wchar_t* name;
    DWORD level;
    DWORD error;
  } cases[] = {
      {"unknown server", PRINTER_ENUM_NAME, L"\\\\PS9", 2,
       RPC_S_SERVER_UNAVAILABLE},
      {"no backslashes", PRINTER_ENUM_NAME, L"PS1", 2, ERROR_INVALID_NAME},
      {"a printer, not a server", PRINTER_ENUM_NAME, L"\\\\PS1\\Labels", 2,
       ERROR_INVALID_NAME},
      {"level 4 reads only this machine", PRINTER_ENUM_NAME, L"\\\\PS1", 4,
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    std::vector<BYTE> buffer;
    DWORD returned = 0, error = 0;
    EXPECT_FALSE(Enumerate(c.flags, c.name, c.level, buffer, returned, error))
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }

  // In order: an unknown server, a printer that is not shared, a printer that only another server
  // has, an empty printer name, and a server alone. All five give the same error.
  for (const wchar_t* name : {L"\\\\PS9\\Labels", L"\\\\PS1\\Back office",
                              L"\\\\PS2\\Labels", L"\\\\PS1\\", L"\\\\PS1"}) {
    std::wstring copy = name;
    HANDLE handle = nullptr;
    EXPECT_FALSE(OpenPrinterW(copy.data(), &handle, nullptr))
        << std::string(copy.begin(), copy.end());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
  }
  // The setup calls throw on bad input instead of setting a last error: a printer needs a server
  // already added, and a server name may not include a printer.
  EXPECT_THROW(spoolersim::AddPrinter(L"X", OnServer(L"PS9")),
               std::invalid_argument);
  EXPECT_THROW(spoolersim::AddServer(L"\\\\PS1\\Labels"),
               std::invalid_argument);
}

}  // namespace
