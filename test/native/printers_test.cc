// The printer list, the default printer and a printer's details, over the
// simulated spooler.
#include <winspool.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "spooler/printers.h"
#include "test/native/seam_result.h"
#include "test/native/sim_fixture.h"

namespace {

using brindlecot::ErrorCode;
using brindlecot::PrinterDetails;
using brindlecot::PrinterEntry;

// A connection to a printer elsewhere, marked by the attribute bit. The listing takes isNetwork
// from the printer's attributes, so tests need this even when the name already starts with a
// server.
spoolersim::PrinterOptions Network() {
  spoolersim::PrinterOptions options;
  options.attributes = PRINTER_ATTRIBUTE_NETWORK;
  return options;
}

class PrintersTest : public SimulatorTest {
 protected:
  // For tests in which the listing must work. A failure is reported with the spooler's text, and
  // the test goes on with an empty list.
  std::vector<PrinterEntry> List() {
    std::vector<PrinterEntry> printers;
    brindlecot::SpoolerError error;
    EXPECT_TRUE(Answered(brindlecot::ListPrinters(kTarget), &printers, &error))
        << error.message;
    return printers;
  }
  PrinterDetails Describe(const std::wstring& name) {
    PrinterDetails details;
    // Filled in beforehand so that the check below can show that a success does not write to the
    // error, not even to clear it.
    brindlecot::SpoolerError error{brindlecot::ErrorCode::kJobFailed,
                                   "untouched"};
    EXPECT_TRUE(
        Answered(brindlecot::DescribePrinter(kTarget, name), &details, &error))
        << error.message;
    EXPECT_EQ(error.message, "untouched");
    return details;
  }
};

TEST_F(PrintersTest, ListsLocalPrintersAndConnectionsInTheSpoolersOrder) {
  // U+00E9, then U+1F9FE as a surrogate pair.
  spoolersim::AddPrinter(L"Caf\u00e9 \xD83E\xDDFE");
  spoolersim::AddPrinter(L"\\\\server\\Labels", Network());
  spoolersim::AddPrinter(L"Archive");
  // The default is the second printer, so a mistake that always marked the first one would show.
  spoolersim::SetDefault(L"\\\\server\\Labels");

  std::vector<PrinterEntry> printers = List();
  ASSERT_EQ(printers.size(), 3u);
  // The wide name comes back as UTF-8: the surrogate pair is one character, U+1F9FE, and becomes
  // the four bytes F0 9F A7 BE.
  EXPECT_EQ(printers[0].name, "Caf\xC3\xA9 \xF0\x9F\xA7\xBE");
  EXPECT_EQ(printers[1].name, "\\\\server\\Labels");
  EXPECT_EQ(printers[2].name, "Archive");
  // The extra parentheses are needed because the preprocessor would take the commas inside the
  // braces as separators between the macro's arguments.
  EXPECT_EQ((std::vector<bool>{printers[0].isNetwork, printers[1].isNetwork,
                               printers[2].isNetwork}),
            (std::vector<bool>{false, true, false}));
  EXPECT_EQ((std::vector<bool>{printers[0].isDefault, printers[1].isDefault,
                               printers[2].isDefault}),
            (std::vector<bool>{false, true, false}));
}

TEST_F(PrintersTest, NoPrintersAndNoDefaultIsAnEmptyList) {
  // Listing asks for the default printer as well, so this also shows that the lack of a default
  // does not make the list fail.
  EXPECT_TRUE(List().empty());
  // Having no default is a success whose answer is "none", so the old value must be overwritten
  // and not left in place.
  std::optional<std::string> name = "stale";
  brindlecot::SpoolerError error;
  EXPECT_TRUE(Answered(brindlecot::FindDefaultPrinter(kTarget), &name, &error));
  EXPECT_EQ(name, std::nullopt);
}

TEST_F(PrintersTest, APrinterAddedBetweenTheSizeAndTheFillIsListed) {
  spoolersim::AddPrinter(L"First");
  // The skip of 1 lets the size call pass and adds the printer at the second call. By then the
  // buffer is sized for "First" alone and is too small.
  spoolersim::AddPrinterDuring(
      "EnumPrintersW", L"A printer with a long name, added late", {}, 1);
  std::vector<PrinterEntry> printers = List();
  ASSERT_EQ(printers.size(), 2u);
  EXPECT_EQ(printers[1].name, "A printer with a long name, added late");
  // One call for the size, one fill that comes up short, and one with a larger buffer. The short
  // fill itself tells the new size, so no separate size call is made in between.
  EXPECT_EQ(CountOf(spoolersim::Calls(), "EnumPrintersW"), 3u);
}

TEST_F(PrintersTest, AListThatKeepsGrowingGivesUpAfterABoundedNumberOfTries) {
  spoolersim::AddPrinter(L"First");
  // Queues 49 additions, one for each call from the second on, so that every retry finds a longer
  // list than the one it made room for. That is far more than the code may try.
  for (unsigned call = 1; call < 50; ++call) {
    spoolersim::AddPrinterDuring("EnumPrintersW",
                                 L"Printer " + std::to_wstring(call), {}, call);
  }
  std::vector<PrinterEntry> printers;
  brindlecot::SpoolerError error;
  EXPECT_FALSE(Answered(brindlecot::ListPrinters(kTarget), &printers, &error));
  // After giving up, the caller sees the failure of the last call. The list is not returned half
  // filled.
  EXPECT_EQ(error.message,
            "EnumPrintersW failed: The data area passed to a system call is "
            "too small.");
  // A loose bound on purpose: the exact number of tries may change without breaking the test, as
  // long as it stays small.
  EXPECT_LT(CountOf(spoolersim::Calls(), "EnumPrintersW"), 10u);
}

TEST_F(PrintersTest, TheDefaultPrinter) {
  spoolersim::AddPrinter(L"Office");
  spoolersim::SetDefault(L"Caf\u00e9");  // a default need not be listed
  std::optional<std::string> name;
  brindlecot::SpoolerError error{brindlecot::ErrorCode::kJobFailed,
                                 "untouched"};
  EXPECT_TRUE(Answered(brindlecot::FindDefaultPrinter(kTarget), &name, &error));
  // The name is reported although no printer of that name was added, so the lookup does not check
  // it against the list.
  EXPECT_EQ(name, "Caf\xC3\xA9");
  EXPECT_EQ(error.message, "untouched");
}

TEST_F(PrintersTest, DetailsOfAPrinter) {
  spoolersim::PrinterOptions options;
  options.driverName = L"Receipt driver";
  options.port = L"USB001";
  // A figure in the printer's record. No jobs are submitted here, so the 3 below must come from
  // that record and not from counting the queue.
  options.jobs = 3;
  spoolersim::AddPrinter(L"Till", options);
  spoolersim::SetDefault(L"Till");

  PrinterDetails details = Describe(L"Till");
  EXPECT_EQ(details.name, "Till");
  EXPECT_EQ(details.driverName, "Receipt driver");
  // Version 3 is what the simulator gives a printer whose options do not set one, and it leads to
  // the RAW datatype on the next line.
  EXPECT_EQ(details.driverVersion, 3u);
  EXPECT_EQ(details.datatype, "RAW");
  EXPECT_EQ(details.portName, "USB001");
  EXPECT_FALSE(details.isNetwork);
  EXPECT_TRUE(details.isDefault);
  EXPECT_TRUE(details.status.empty());
  EXPECT_EQ(details.jobs, 3u);
  EXPECT_FALSE(details.message);  // PRINTER_INFO_2W holds no message

  // One open, with the print job's defaults, and the probe on its handle.
  std::vector<spoolersim::Open> opens = spoolersim::Opens();
  // A second open for the driver probe would show up here.
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].printer, L"Till");
  EXPECT_EQ(opens[0].datatype, std::optional<std::wstring>(L"RAW"));
  // Only the right to use the printer is requested. Asking for more, such as administration, could
  // be refused to an ordinary user who may print.
  EXPECT_EQ(opens[0].access, std::optional<ACCESS_MASK>(PRINTER_ACCESS_USE));
}

TEST_F(PrintersTest, ARecordThatGrowsBetweenTheSizeAndTheFillIsReadWhole) {
  spoolersim::AddPrinter(L"Till");
  spoolersim::PrinterOptions longer;
  // Long enough that a buffer measured for the former record cannot hold it.
  longer.driverName = std::wstring(200, L'd');
  // Same name as the existing printer, so its record is replaced at the second GetPrinterW call,
  // between measuring and reading.
  spoolersim::AddPrinterDuring("GetPrinterW", L"Till", longer, 1);
  EXPECT_EQ(Describe(L"Till").driverName, std::string(200, 'd'));
  // Size, a fill that is too short, and a fill with the new size, the same pattern as for the
  // list.
  EXPECT_EQ(CountOf(spoolersim::Calls(), "GetPrinterW"), 3u);
}

TEST_F(PrintersTest, TheDatatypeIsTheOneAJobWouldUse) {
  const struct {
    const char* what;
    DWORD version;
    // Overrides the size of the driver record the simulator reports; without a value it keeps its
    // usual size.
    std::optional<DWORD> recordSize;
    std::function<void()> inject;
    // Empty when the version could not be read. The datatype then falls back to RAW, while the
    // description as a whole still succeeds. The failing cases use version 4, so that RAW cannot
    // come from a successful probe.
    std::optional<uint32_t> driverVersion;
    const char* datatype;
  } cases[] = {
      {"version 4", 4, std::nullopt, [] {}, 4, "XPS_PASS"},
      {"version 3", 3, std::nullopt, [] {}, 3, "RAW"},
      {"size query leaves another code", 4, std::nullopt,
       [] { spoolersim::FailNext("GetPrinterDriverW", 87); }, std::nullopt,
       "RAW"},
      {"fill query fails", 4, std::nullopt,
       [] { spoolersim::FailNext("GetPrinterDriverW", 6, 1); }, std::nullopt,
       "RAW"},
      {"a record too small for a version", 4, 2, [] {}, std::nullopt, "RAW"},
      {"a record just large enough", 4, 4, [] {}, 4, "XPS_PASS"},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::PrinterOptions options;
    options.driverVersion = c.version;
    // The version is a DWORD at the start of the record and needs 4 bytes. A record of 2 bytes
    // cannot hold it and must not be read for it, while one of exactly 4 can.
    options.driverRecordSize = c.recordSize;
    spoolersim::AddPrinter(L"P", options);
    c.inject();
    // Describe also expects the call to succeed, so a failing probe is shown to be no failure of
    // the query.
    PrinterDetails details = Describe(L"P");
    EXPECT_EQ(details.driverVersion, c.driverVersion) << c.what;
    EXPECT_EQ(details.datatype, c.datatype) << c.what;
  }
}

TEST_F(PrintersTest, DocumentFormatsAreThePrintProcessorsDatatypes) {
  spoolersim::AddPrinter(L"Till");
  // The full list in the order the simulator gives it, with nothing sorted, merged or dropped.
  EXPECT_EQ(
      Describe(L"Till").documentFormats,
      (std::vector<std::string>{"RAW", "RAW [FF appended]", "RAW [FF auto]",
                                "NT EMF 1.003", "NT EMF 1.006", "NT EMF 1.007",
                                "NT EMF 1.008", "TEXT", "XPS2GDI"}));
  // A connection's processor is its server's.
  spoolersim::AddServer(L"printhost");
  spoolersim::PrinterOptions remote;
  // A printer on a server is addressed by the server's name and its own together, which is why it
  // is described below as \\printhost\Labels and not as Labels.
  remote.server = L"printhost";
  remote.attributes = PRINTER_ATTRIBUTE_SHARED;
  spoolersim::AddPrinter(L"Labels", remote);
  EXPECT_EQ(Describe(L"\\\\printhost\\Labels").documentFormats.front(), "RAW");

  // A spooler that cannot say leaves the formats empty, and the rest stands.
  spoolersim::FailNext("EnumPrintProcessorDatatypesW", 5);
  // The formats are an extra. Losing them must not cost the caller the details already read, so
  // the description succeeds and keeps its datatype.
  PrinterDetails refused = Describe(L"Till");
  EXPECT_TRUE(refused.documentFormats.empty());
  EXPECT_EQ(refused.datatype, "RAW");
  spoolersim::PrinterOptions vendor;
  // A print processor for which the simulator has no datatypes. The result is again an empty list,
  // just as for the refusal above.
  vendor.printProcessor = L"vendorproc";
  spoolersim::AddPrinter(L"Till", vendor);
  EXPECT_TRUE(Describe(L"Till").documentFormats.empty());
}

TEST_F(PrintersTest, StatusWordsInBitOrder) {
  const struct {
    DWORD status;
    // Kept apart from the status because the "work offline" setting is an attribute and not a
    // status bit, yet it adds the same word "offline". When both are set the word appears once, in
    // the place of the status bit.
    DWORD attributes;
    // Lowest bit first, however the case writes them: the one with four bits starts with
    // power-save and ends with error, but is expected the other way round. A bit without a word is
    // passed over.
    std::vector<std::string> words;
  } cases[] = {
      {0, 0, {}},
      {PRINTER_STATUS_PAPER_OUT, 0, {"paper-out"}},
      {PRINTER_STATUS_NOT_AVAILABLE | PRINTER_STATUS_PAUSED,
       0,
       {"paused", "not-available"}},
      {PRINTER_STATUS_POWER_SAVE | PRINTER_STATUS_TONER_LOW |
           PRINTER_STATUS_BUSY | PRINTER_STATUS_ERROR,
       0,
       {"error", "busy", "toner-low", "power-save"}},
      {0x02000000 | 0x04000000, 0, {"server-offline", "driver-update-needed"}},
      {0x80000000, 0, {}},  // no such status
      {0, PRINTER_ATTRIBUTE_WORK_OFFLINE, {"offline"}},
      {PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PAPER_OUT,
       PRINTER_ATTRIBUTE_WORK_OFFLINE,
       {"paper-out", "offline"}},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::PrinterOptions options;
    options.status = c.status;
    // The attributes are replaced as a whole by the options, so the local bit is set here along
    // with the one under test.
    options.attributes = PRINTER_ATTRIBUTE_LOCAL | c.attributes;
    spoolersim::AddPrinter(L"P", options);
    EXPECT_EQ(Describe(L"P").status, c.words) << std::hex << c.status;
  }
}

TEST_F(PrintersTest, ANetworkPrinterIsNotTheDefaultUnderAnotherName) {
  spoolersim::AddPrinter(L"\\\\server\\Labels", Network());
  // The default's name begins with the full name of the printer described, so a comparison of
  // beginnings alone would wrongly call it the default.
  spoolersim::SetDefault(L"\\\\server\\Labels2");
  PrinterDetails details = Describe(L"\\\\server\\Labels");
  EXPECT_TRUE(details.isNetwork);
  EXPECT_FALSE(details.isDefault);
}

// Each failure: its code, its text, and nothing left open (the fixture
// checks).
TEST_F(PrintersTest, FailuresSayWhichCallFailedAndWhy) {
  using Query = std::function<bool(brindlecot::SpoolerError*)>;
  // The three operations get one common shape, taking just the error, so that one table can drive
  // them all. Their values are dropped because only the failure matters here.
  const Query list = [](brindlecot::SpoolerError* error) {
    std::vector<PrinterEntry> printers;
    return Answered(brindlecot::ListPrinters(kTarget), &printers, error);
  };
  const Query findDefault = [](brindlecot::SpoolerError* error) {
    std::optional<std::string> name;
    return Answered(brindlecot::FindDefaultPrinter(kTarget), &name, error);
  };
  const Query describe = [](brindlecot::SpoolerError* error) {
    PrinterDetails details;
    return Answered(brindlecot::DescribePrinter(kTarget, L"Office"), &details,
                    error);
  };
  const struct {
    const char* what;
    // Refers to one of the three functions above, which live until the test ends and so outlast
    // the table.
    const Query& query;
    std::function<void()> inject;
    ErrorCode code;
    // A refused default lookup fails the list and the description too, even though their own data
    // was read. That differs from having no default, which is an ordinary answer.
    std::string text;
  } cases[] = {
      {"list refused", list, [] { spoolersim::FailNext("EnumPrintersW", 5); },
       ErrorCode::kAccessDenied, "EnumPrintersW failed: Access is denied."},
      {"list fill fails", list,
       [] { spoolersim::FailNext("EnumPrintersW", 6, 1); },
       ErrorCode::kSpoolerError,
       "EnumPrintersW failed: The handle is invalid."},
      {"list, then the default refused", list,
       [] { spoolersim::FailNext("GetDefaultPrinterW", 5); },
       ErrorCode::kAccessDenied,
       "GetDefaultPrinterW failed: Access is denied."},
      {"default refused", findDefault,
       [] { spoolersim::FailNext("GetDefaultPrinterW", 5); },
       ErrorCode::kAccessDenied,
       "GetDefaultPrinterW failed: Access is denied."},
      {"default fill fails", findDefault,
       [] { spoolersim::FailNext("GetDefaultPrinterW", 9999, 1); },
       ErrorCode::kSpoolerError,
       "GetDefaultPrinterW failed: Windows printer error 9999"},
      {"no such printer", describe, [] { spoolersim::Reset(); },
       ErrorCode::kPrinterNotFound,
       "OpenPrinterW failed: The printer name is invalid."},
      {"details refused", describe,
       [] { spoolersim::FailNext("GetPrinterW", 5); }, ErrorCode::kAccessDenied,
       "GetPrinterW failed: Access is denied."},
      {"details fill fails", describe,
       [] { spoolersim::FailNext("GetPrinterW", 6, 1); },
       ErrorCode::kSpoolerError, "GetPrinterW failed: The handle is invalid."},
      {"details, then the default refused", describe,
       [] { spoolersim::FailNext("GetDefaultPrinterW", 5); },
       ErrorCode::kAccessDenied,
       "GetDefaultPrinterW failed: Access is denied."},
  };
  for (const auto& c : cases) {
    spoolersim::Reset();
    spoolersim::AddPrinter(L"Office");
    // With a default set, the lookup gets as far as its second call, the fill, which one of the
    // cases makes fail.
    spoolersim::SetDefault(L"Office");
    // Must come after the setup: one case resets the simulator to remove the printer, and adding
    // Office later would undo that.
    c.inject();
    brindlecot::SpoolerError error{ErrorCode::kJobFailed, "stale text"};
    EXPECT_FALSE(c.query(&error)) << c.what;
    EXPECT_EQ(error.code, c.code) << c.what;
    EXPECT_EQ(error.message, c.text) << c.what;
    // Checked within the loop so that a handle left open is reported with the case that caused it.
    EXPECT_EQ(spoolersim::OpenHandles(), 0u) << c.what;
  }
}

}  // namespace
