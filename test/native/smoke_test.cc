/*
 * Shows that print_job.h builds and links, and that RawDataToPrinter refuses null data.
 */
#include <gtest/gtest.h>
#include "spooler/print_job.h"
TEST(Smoke, Compiles) { EXPECT_FALSE(brindlecot::RawDataToPrinter(L"x", nullptr, 0, nullptr)); }
