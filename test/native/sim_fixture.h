#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_control.h"
#include "spooler/spooler_target.h"

// The module's own target: this machine's spooler.
inline const brindlecot::SpoolerTarget kTarget{};

// Every native test starts from an empty simulator and checks that it left no
// printer handle and no system message buffer behind.
class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { spoolersim::Reset(); }
  void TearDown() override {
    EXPECT_EQ(spoolersim::OpenHandles(), 0u) << "a printer handle leaked";
    EXPECT_EQ(spoolersim::OpenMessageBuffers(), 0u)
        << "a message buffer leaked";
  }

  static size_t CountOf(const std::vector<std::string>& calls,
                        const std::string& name) {
    size_t n = 0;
    for (const auto& call : calls) n += call == name;
    return n;
  }
};
