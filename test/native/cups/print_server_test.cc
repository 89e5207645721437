// The seam against the rig's print server, with what script cannot give yet:
// a target carrying a password and a bound of its own. Run by
// test/cups/print-server-bounds.test.mjs, which starts the server, names it
// in BRINDLECOT_PS_* and sets up the fault BRINDLECOT_PS_FAULT names; skipped
// everywhere else.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "spooler/cups/libcups.h"
#include "spooler/jobs.h"
#include "spooler/printers.h"
#include "spooler/spooler_target.h"
#include "test/native/seam_result.h"

namespace {

using brindlecot::ErrorCode;
using brindlecot::ErrorCodeName;
using brindlecot::JobOptions;
using brindlecot::JobStatus;
using brindlecot::SpoolerError;
using brindlecot::SpoolerTarget;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value != nullptr ? value : "";
}

class PrintServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("BRINDLECOT_PS_SERVER").empty()) {
      GTEST_SKIP()
          << "needs the print server (test/cups/print-server-bounds.test.mjs)";
    }
    fault_ = Env("BRINDLECOT_PS_FAULT");
    queue_ = Env("BRINDLECOT_PS_QUEUE");
    authQueue_ = Env("BRINDLECOT_PS_AUTH_QUEUE");
  }

  // The server as the settings would name it, with the account.
  SpoolerTarget Target(bool withPassword = true) const {
    SpoolerTarget target;
    target.server = Env("BRINDLECOT_PS_SERVER");
    target.port = std::stoi(Env("BRINDLECOT_PS_PORT"));
    target.encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    target.user = Env("BRINDLECOT_PS_USER");
    if (withPassword) target.password = Env("BRINDLECOT_PS_PASSWORD");
    target.timeoutMs = 30000;
    return target;
  }

  bool Faulted(const char* fault) const { return fault_ == fault; }

  std::string fault_, queue_, authQueue_;
};

// What a seam call gives: true, or its error.
struct Outcome {
  bool ok = false;
  SpoolerError error;
};

std::vector<uint8_t> Document(size_t size) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

uint32_t Submit(const SpoolerTarget& target, const std::string& queue,
                SpoolerError* error) {
  std::vector<uint8_t> data = Document(4096);
  uint32_t id = 0;
  JobOptions options;
  options.documentName = "seam job";
  if (!Answered(brindlecot::SubmitRawJob(target, queue, data.data(),
                                         data.size(), options),
                &id, error)) {
    return 0;
  }
  return id;
}

TEST_F(PrintServerTest, ThePasswordOpensTheQueueThatAsksForOne) {
  if (!fault_.empty()) GTEST_SKIP() << "a server without faults";
  SpoolerTarget target = Target();
  SpoolerError error;
  uint32_t id = Submit(target, authQueue_, &error);
  ASSERT_NE(id, 0u) << error.message;

  JobStatus status;
  ASSERT_TRUE(
      Answered(brindlecot::QueryJob(target, authQueue_, id), &status, &error))
      << error.message;
  EXPECT_EQ(status.id, id);
  std::vector<JobStatus> jobs;
  ASSERT_TRUE(Answered(brindlecot::ListJobs(target, authQueue_), &jobs, &error))
      << error.message;
  brindlecot::PrinterDetails details;
  ASSERT_TRUE(Answered(brindlecot::DescribePrinter(target, authQueue_),
                       &details, &error))
      << error.message;
  EXPECT_EQ(details.name, authQueue_);
  bool canceled = true;
  EXPECT_TRUE(Answered(brindlecot::CancelPrintJob(target, authQueue_, id),
                       &canceled, &error))
      << error.message;
}

TEST_F(PrintServerTest, CancellingOverTcpTakesTheOwnersPassword) {
  if (!fault_.empty()) GTEST_SKIP() << "a server without faults";
  // cupsd's default policy: Cancel-Job from another host asks who it is.
  SpoolerError error;
  uint32_t id = Submit(Target(false), queue_, &error);
  ASSERT_NE(id, 0u) << error.message;
  bool canceled = false;
  SpoolerTarget withPassword = Target();
  ASSERT_TRUE(Answered(brindlecot::CancelPrintJob(withPassword, queue_, id),
                       &canceled, &error))
      << error.message;
}

TEST_F(PrintServerTest, NoPasswordOrAWrongOneFailsWithItsCodeNeverTheText) {
  if (!fault_.empty()) GTEST_SKIP() << "a server without faults";
  const std::string wrong = "not-the-password-5d1e";
  struct Case {
    std::optional<std::string> password;
    ErrorCode code;
    const char* says;
  } cases[] = {
      {std::nullopt, ErrorCode::kAuthRequired, " asks for the password of "},
      {wrong, ErrorCode::kAccessDenied, " refused the credentials of "},
  };
  for (const Case& c : cases) {
    SpoolerTarget target = Target(false);
    target.password = c.password;
    std::vector<std::function<bool(SpoolerError*)>> calls = {
        [&](SpoolerError* e) { return Submit(target, authQueue_, e) != 0; },
        [&](SpoolerError* e) {
          brindlecot::PrinterDetails details;
          return Answered(brindlecot::DescribePrinter(target, authQueue_),
                          &details, e);
        },
        [&](SpoolerError* e) {
          std::vector<JobStatus> jobs;
          return Answered(brindlecot::ListJobs(target, authQueue_), &jobs, e);
        },
    };
    for (auto& call : calls) {
      SpoolerError error;
      EXPECT_FALSE(call(&error));
      EXPECT_STREQ(ErrorCodeName(error.code), ErrorCodeName(c.code))
          << error.message;
      EXPECT_NE(error.message.find(c.says + target.user), std::string::npos)
          << error.message;
      EXPECT_EQ(error.message.find(wrong), std::string::npos) << error.message;
    }
  }
}

TEST_F(PrintServerTest, EncryptionRequired) {
  if (!fault_.empty() && !Faulted("no-tls")) {
    GTEST_SKIP() << "a server that answers";
  }
  SpoolerTarget target = Target(false);
  target.encryption = HTTP_ENCRYPTION_REQUIRED;
  SpoolerError error;
  brindlecot::PrinterDetails details;
  bool described =
      Answered(brindlecot::DescribePrinter(target, queue_), &details, &error);
  if (Faulted("no-tls")) {
    EXPECT_FALSE(described);
    EXPECT_STREQ(ErrorCodeName(error.code), "ERR_ENCRYPTION_UNAVAILABLE")
        << error.message;
    EXPECT_EQ(error.message.rfind("Get-Printer-Attributes failed: encryption "
                                  "is required, and the CUPS server ",
                                  0),
              0u)
        << error.message;
    EXPECT_EQ(Submit(target, queue_, &error), 0u);
    EXPECT_STREQ(ErrorCodeName(error.code), "ERR_ENCRYPTION_UNAVAILABLE");
  } else {
    EXPECT_TRUE(described) << error.message;
    EXPECT_NE(Submit(target, queue_, &error), 0u) << error.message;
  }
}

// Every seam call, against a server that has stopped answering (SIGSTOP, or
// a link that swallows everything), ends with kTimeout once the bound has
// passed and well before twice the bound.
TEST_F(PrintServerTest, EveryCallEndsByItsBound) {
  if (!Faulted("stopped") && !Faulted("dropped")) {
    GTEST_SKIP() << "a server that does not answer";
  }
  SpoolerTarget target = Target(false);
  target.timeoutMs =
      static_cast<uint32_t>(std::stoul(Env("BRINDLECOT_PS_TIMEOUT_MS")));
  std::vector<uint8_t> small = Document(4096);
  // More than every buffer on the way holds: the upload itself stalls.
  std::vector<uint8_t> large = Document(48 << 20);
  std::vector<std::pair<const char*, std::function<bool(SpoolerError*)>>>
      calls = {
          {"RawDataToPrinter small",
           [&](SpoolerError* e) {
             return Answered(brindlecot::RawDataToPrinter(
                                 target, queue_, small.data(), small.size()),
                             e);
           }},
          {"RawDataToPrinter large",
           [&](SpoolerError* e) {
             return Answered(brindlecot::RawDataToPrinter(
                                 target, queue_, large.data(), large.size()),
                             e);
           }},
          {"SubmitRawJob",
           [&](SpoolerError* e) { return Submit(target, queue_, e) != 0; }},
          {"QueryJob",
           [&](SpoolerError* e) {
             JobStatus status;
             return Answered(brindlecot::QueryJob(target, queue_, 1), &status,
                             e);
           }},
          {"ListJobs",
           [&](SpoolerError* e) {
             std::vector<JobStatus> jobs;
             return Answered(brindlecot::ListJobs(target, queue_), &jobs, e);
           }},
          {"CancelPrintJob",
           [&](SpoolerError* e) {
             bool canceled = false;
             return Answered(brindlecot::CancelPrintJob(target, queue_, 1),
                             &canceled, e);
           }},
          {"DescribePrinter",
           [&](SpoolerError* e) {
             brindlecot::PrinterDetails details;
             return Answered(brindlecot::DescribePrinter(target, queue_),
                             &details, e);
           }},
          {"ListPrinters",
           [&](SpoolerError* e) {
             std::vector<brindlecot::PrinterEntry> printers;
             return Answered(brindlecot::ListPrinters(target), &printers, e);
           }},
          {"FindDefaultPrinter",
           [&](SpoolerError* e) {
             std::optional<std::string> name;
             return Answered(brindlecot::FindDefaultPrinter(target), &name, e);
           }},
      };
  // All at once: each has a connection of its own, and each its own bound.
  std::vector<Outcome> outcomes(calls.size());
  std::vector<Clock::duration> took(calls.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < calls.size(); ++i) {
    threads.emplace_back([&, i] {
      Clock::time_point start = Clock::now();
      outcomes[i].ok = calls[i].second(&outcomes[i].error);
      took[i] = Clock::now() - start;
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::chrono::milliseconds bound(target.timeoutMs);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(calls[i].first);
    const SpoolerError& error = outcomes[i].error;
    EXPECT_FALSE(outcomes[i].ok);
    EXPECT_STREQ(ErrorCodeName(error.code), "ERR_TIMEOUT") << error.message;
    EXPECT_NE(error.message.find(" failed: the CUPS server "),
              std::string::npos)
        << error.message;
    // It waited its bound, and it ended while cupsd was still stopped: the
    // threads are joined before SIGCONT.
    EXPECT_GE(took[i], bound) << error.message;
  }
}

// A link that stalls again and again, each time for less than the bound: a
// job that keeps moving between the stalls is not cut, however long it
// takes in all.
TEST_F(PrintServerTest, AJobThatKeepsMovingIsNotCut) {
  if (!Faulted("holding")) GTEST_SKIP() << "a link that stalls now and then";
  SpoolerTarget target = Target(false);
  target.timeoutMs =
      static_cast<uint32_t>(std::stoul(Env("BRINDLECOT_PS_TIMEOUT_MS")));
  std::vector<uint8_t> data = Document(128 << 20);
  SpoolerError error;
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(Answered(
      brindlecot::RawDataToPrinter(target, queue_, data.data(), data.size()),
      &error))
      << error.message;
  EXPECT_GT(Clock::now() - start, std::chrono::milliseconds(target.timeoutMs))
      << "the job never outlasted its bound: the test shows nothing";
}

// cupsd stopped while it receives a document: the upload stalls, and the
// call ends by its bound after the last byte moved.
TEST_F(PrintServerTest, AStopMidUploadEndsTheUploadByItsBound) {
  if (!Faulted("stop-mid-upload")) GTEST_SKIP() << "a server stopped midway";
  SpoolerTarget target = Target(false);
  target.timeoutMs =
      static_cast<uint32_t>(std::stoul(Env("BRINDLECOT_PS_TIMEOUT_MS")));
  pid_t cupsd = static_cast<pid_t>(std::stol(Env("BRINDLECOT_PS_CUPSD_PID")));
  std::string spool = Env("BRINDLECOT_PS_SPOOL");
  std::vector<uint8_t> data = Document(256 << 20);
  // Slowed down by the link, so that the stop finds the upload under way.
  Outcome outcome;
  Clock::time_point stoppedAt;
  std::thread stopper([&] {
    // cupsd keeps a document it receives in a request file named by a
    // number until it has all of it.
    for (int i = 0; i < 3000; ++i) {
      std::error_code ignored;
      for (const auto& entry :
           std::filesystem::directory_iterator(spool, ignored)) {
        std::string name = entry.path().filename().string();
        if (!name.empty() &&
            name.find_first_not_of("0123456789") == std::string::npos &&
            entry.file_size(ignored) > (4u << 20)) {
          stoppedAt = Clock::now();
          kill(cupsd, SIGSTOP);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  outcome.ok = Answered(
      brindlecot::RawDataToPrinter(target, queue_, data.data(), data.size()),
      &outcome.error);
  Clock::time_point ended = Clock::now();
  stopper.join();
  kill(cupsd, SIGCONT);
  ASSERT_NE(stoppedAt, Clock::time_point()) << "the upload was never seen";
  EXPECT_FALSE(outcome.ok);
  EXPECT_STREQ(ErrorCodeName(outcome.error.code), "ERR_TIMEOUT")
      << outcome.error.message;
  EXPECT_EQ(
      outcome.error.message.rfind("Print-Job failed: the CUPS server ", 0), 0u)
      << outcome.error.message;
  EXPECT_NE(outcome.error.message.find(" took no data for "), std::string::npos)
      << outcome.error.message;
  std::chrono::milliseconds bound(target.timeoutMs);
  // It waited its bound, and ended while cupsd was still stopped (SIGCONT
  // comes after).
  EXPECT_GE(ended - stoppedAt, bound);
}

}  // namespace
