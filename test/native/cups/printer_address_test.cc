// Where a printer name leads: a queue of the server, or a URI's own printer.
#include "spooler/cups/printer_address.h"

#include <gtest/gtest.h>

#include <string>

namespace brindlecot {
namespace {

// Checks how a printer name is taken apart, by running tables of names through ParsePrinterUri,
// IsPrinterUri and AddressOf. Accepted URIs must give back their host, port, path and TLS flag,
// refused ones an exact sentence, and names that are no printer URI must lead to a queue. The
// tests share no state, so a row can be added to one table without touching the others.
TEST(PrinterAddressTest, AUriLeadsToItsHostPortAndPath) {
  const struct {
    const char* uri;
    const char* host;
    int port;
    const char* resource;
    bool tls;
  } cases[] = {
      {"ipp://127.0.0.1:8000/ipp/print/zpl", "127.0.0.1", 8000,
       "/ipp/print/zpl", false},
      {"IPPS://printer.local/ipp/print", "printer.local", 631, "/ipp/print",
       true},
      {"ipp://[::1]:631/printers/q", "::1", 631, "/printers/q", false},
      {"ipp://[fe80::1%25eth0]/ipp/print", "fe80::1%eth0", 631, "/ipp/print",
       false},
      {"ipp://%2Frun%2Fcups%2Fcups.sock/printers/q", "/run/cups/cups.sock", 631,
       "/printers/q", false},
  };
  for (const auto& c : cases) {
    PrinterAddress address;
    std::string why;
    ASSERT_TRUE(ParsePrinterUri(c.uri, &address, &why)) << c.uri << ": " << why;
    EXPECT_EQ(address.uri, c.uri);
    EXPECT_EQ(address.host, c.host) << c.uri;
    EXPECT_EQ(address.port, c.port) << c.uri;
    EXPECT_EQ(address.resource, c.resource) << c.uri;
    EXPECT_EQ(address.tls, c.tls) << c.uri;
    EXPECT_TRUE(AddressOf(c.uri).direct()) << c.uri;
  }
}

TEST(PrinterAddressTest, AUriThatLeadsNowhereIsRefusedWithWhy) {
  const struct {
    const char* uri;
    const char* why;
  } cases[] = {
      {"ipp://", "a printer URI must name a host"},
      {"ipp:///ipp/print", "a printer URI must name a host"},
      {"ipp://host",
       "a printer URI must name the printer's path, as "
       "ipp://HOST:PORT/ipp/print"},
      {"ipp://host:631/",
       "a printer URI must name the printer's path, as "
       "ipp://HOST:PORT/ipp/print"},
      {"ipp://host:0/p",
       "a printer URI's port must be a number from 1 to "
       "65535"},
      {"ipp://host:65536/p",
       "a printer URI's port must be a number from 1 "
       "to 65535"},
      {"ipp://host:6x/p",
       "a printer URI's port must be a number from 1 to "
       "65535"},
      {"ipp://user@host/p", "a printer URI cannot carry a user name"},
      {"ipp://[::1/p", "a printer URI's IPv6 address must end with ]"},
      {"ipp://host/p?x=1", "a printer URI cannot carry a query or fragment"},
      {"ipp://ho%2/p", "a printer URI's host has a bad % escape"},
      {"ipp://ho%00st/p", "a printer URI's host has a bad % escape"},
  };
  for (const auto& c : cases) {
    PrinterAddress address;
    std::string why;
    EXPECT_FALSE(ParsePrinterUri(c.uri, &address, &why)) << c.uri;
    // The whole sentence is compared, so a new wording in the parser must be made here too. Ports
    // 0 and 65536 lie just outside the range on either side.
    EXPECT_EQ(why, c.why) << c.uri;
  }
}

TEST(PrinterAddressTest, AnyOtherNameIsAQueueOfTheServer) {
  for (const char* name : {"receipts", "receipts/instance", "ipp:/x",
                           "http://host/printers/q", "ippq://host/p"}) {
    EXPECT_FALSE(IsPrinterUri(name)) << name;
  }
  // What follows the slash is no part of the queue's name: labels/wide leads to labels.
  PrinterAddress queue = AddressOf("labels/wide");
  EXPECT_FALSE(queue.direct());
  EXPECT_EQ(queue.queue, "labels");
}

}  // namespace
}  // namespace brindlecot
