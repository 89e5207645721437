// The settings a call is given, resolved into the target it reaches: what
// they name wins over the environment, and what they leave open is the
// environment's.
#include "spooler/spooler_target.h"

#include <cups/http.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "spooler/cups/libcups.h"

namespace {

using brindlecot::CurrentSpoolerTarget;
using brindlecot::Encryption;
using brindlecot::SpoolerSettings;
using brindlecot::SpoolerTarget;

class SpoolerTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (brindlecot::LoadLibcups(nullptr) == nullptr) {
      GTEST_SKIP() << "libcups.so.2 is not installed";
    }
    setenv("CUPS_SERVER", "environment.example:7631", 1);
    setenv("CUPS_ENCRYPTION", "Required", 1);
    setenv("CUPS_USER", "environment-user", 1);
    unsetenv("IPP_PORT");
  }
  void TearDown() override {
    unsetenv("CUPS_SERVER");
    unsetenv("CUPS_ENCRYPTION");
    unsetenv("CUPS_USER");
  }
};

TEST_F(SpoolerTargetTest, DefaultSettingsTakeTheEnvironmentsChoice) {
  SpoolerTarget target = CurrentSpoolerTarget(SpoolerSettings{}).value();
  EXPECT_EQ(target.server, "environment.example");
  EXPECT_EQ(target.port, 7631);
  EXPECT_EQ(target.encryption, HTTP_ENCRYPTION_REQUIRED);
  EXPECT_FALSE(target.password);
  EXPECT_EQ(target.timeoutMs, 30000u);

  // Read again at each call: a changed environment is the next call's.
  setenv("CUPS_SERVER", "/run/other/cups.sock", 1);
  setenv("CUPS_ENCRYPTION", "Never", 1);
  target = CurrentSpoolerTarget(SpoolerSettings{}).value();
  EXPECT_EQ(target.server, "/run/other/cups.sock");
  EXPECT_EQ(target.encryption, HTTP_ENCRYPTION_NEVER);
}

TEST_F(SpoolerTargetTest, WhatTheSettingsNameWins) {
  const struct {
    std::string server;
    Encryption encryption;
    std::string expectedServer;
    int expectedPort;
    http_encryption_t expectedEncryption;
  } cases[] = {
      {"print.example:8631", Encryption::kNever, "print.example", 8631,
       HTTP_ENCRYPTION_NEVER},
      // A server without a port is reached on IPP's, not the environment's.
      {"print.example", Encryption::kIfRequested, "print.example", 631,
       HTTP_ENCRYPTION_IF_REQUESTED},
      {"/run/cups/cups.sock", Encryption::kRequired, "/run/cups/cups.sock", 631,
       HTTP_ENCRYPTION_REQUIRED},
  };
  for (const auto& c : cases) {
    SpoolerSettings settings;
    settings.server = c.server;
    settings.encryption = c.encryption;
    settings.user = "till-7";
    settings.password = "secret";
    settings.timeoutMs = 2500;
    SpoolerTarget target = CurrentSpoolerTarget(settings).value();
    EXPECT_EQ(target.server, c.expectedServer) << c.server;
    EXPECT_EQ(target.port, c.expectedPort) << c.server;
    EXPECT_EQ(target.encryption, c.expectedEncryption) << c.server;
    EXPECT_EQ(target.user, "till-7") << c.server;
    EXPECT_EQ(target.password, "secret") << c.server;
    EXPECT_EQ(target.timeoutMs, 2500u) << c.server;
  }
  // And leaves nothing behind for the next call with default settings.
  EXPECT_EQ(CurrentSpoolerTarget(SpoolerSettings{}).value().server,
            "environment.example");
}

}  // namespace
