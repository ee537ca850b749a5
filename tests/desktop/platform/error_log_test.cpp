/*
 * Checks that error.log ends up byte for byte equal to the log that custom_platform holds in
 * memory, although the file is written asynchronously. The fixture pins the clock, so entry() can
 * predict the text of each entry. A test logs through the platform, polls the file with
 * settles_on() and compares log_text() with the same expected text. Tests with a saved log write
 * the file first, start with logging off and then switch it on.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "desktop/os/os_test_support.h"
#include "desktop/os/qt_os_io.h"
#include "model/platform/custom_platform.h"
#include "model/platform/log_book.h"

namespace ov {
namespace {

using namespace std::chrono_literals;

const log_time fixed_time = log_time(log_ticks(0)) + 10h;

// entry(2, "b") gives "10:00:00.0000000 2 f\nb\n\n"; the f is the third argument that the tests
// pass to log().
std::string entry(int line, const std::string& message) {
  return "10:00:00.0000000 " + std::to_string(line) + " f\n" + message + "\n\n";
}

// error.log written through the real OS layer, whose I/O queue serves the
// newest job first.
class ErrorLog : public ::testing::Test {
 protected:
  void SetUp() override {
    data = test::scratch_dir() + "/data";
    io = std::make_shared<qt_os_io>(qApp, data);
    path = data + "/error.log";
  }
  // Kept out of SetUp() so that a test can put a saved error.log in place before the platform
  // exists.
  std::unique_ptr<custom_platform> make(bool logging) {
    return std::make_unique<custom_platform>(data, io, logging, [] { return fixed_time; });
  }
  std::string file() const {
    const auto bytes = test::file_bytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // The file settles once its last operation is done; until then it may
  // hold any earlier state of the log.
  bool settles_on(const std::string& expected) const {
    const auto deadline = std::chrono::steady_clock::now() + test::result_limit;
    while (file() != expected) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  std::string data;
  std::string path;
  std::shared_ptr<qt_os_io> io;
};

TEST_F(ErrorLog, BurstFromTwoThreadsEndsWithTheWholeLogInTheFile) {
  auto platform = make(true);
  auto burst = [&platform](int from) {
    for (int i = from; i < from + 150; ++i) platform->log(1, i, "f", "m");
  };
  std::thread other(burst, 1000);
  burst(0);
  other.join();
  const auto log = platform->log_text();
  std::size_t all_entries = 0;
  for (int i = 0; i < 150; ++i) all_entries += entry(i, "m").size() + entry(1000 + i, "m").size();
  EXPECT_EQ(log.size(), all_entries);
  ASSERT_TRUE(settles_on(log)) << file();
  EXPECT_EQ(test::mode_of(path), 0600u);
}

TEST_F(ErrorLog, SwitchingOnPutsTheSavedLogInFrontExactlyOnce) {
  test::put_file(path, "OLD\n");
  auto platform = make(false);
  platform->set_logging_enabled(true);
  std::string expected = "OLD\n";
  // Logging starts without waiting for the saved file to be read, so entries made meanwhile must
  // still end up behind OLD.
  for (int i = 0; i < 50; ++i) {
    platform->log(1, i, "f", "m");
    expected += entry(i, "m");
  }
  ASSERT_TRUE(settles_on(expected)) << file();
  EXPECT_EQ(platform->log_text(), expected);
}

TEST_F(ErrorLog, OffThenOnAgainStartsFromTheEmptiedFile) {
  test::put_file(path, "OLD\n");
  auto platform = make(false);
  platform->set_logging_enabled(true);
  platform->log(1, 1, "f", "a");
  platform->set_logging_enabled(false);
  platform->set_logging_enabled(true);
  platform->log(1, 2, "f", "b");
  // Neither OLD nor entry 1 may come back, although the jobs of the first spell of logging may
  // still be queued when the second begins.
  ASSERT_TRUE(settles_on(entry(2, "b"))) << file();
  EXPECT_EQ(platform->log_text(), entry(2, "b"));

  platform->set_logging_enabled(false);
  ASSERT_TRUE(settles_on("")) << file();
  EXPECT_EQ(platform->log_text(), "");
}

// A saved error.log at the log's bound, and one entry after it: the log
// keeps the newest lines of the saved log, as many as three quarters of the
// bound leave room for, and the file follows.
TEST_F(ErrorLog, SavedLogAtTheBoundLosesOnlyItsOldestLinesToTheNextEntry) {
  std::string saved;
  for (int i = 0; saved.size() < log_book::log_budget - 100; ++i) saved += "saved line " + std::to_string(i) + "\n";
  // At most 100 bytes are missing here; one line of s fills them, newline included, so saved is
  // exactly log_budget bytes long.
  saved += std::string(log_book::log_budget - saved.size() - 1, 's') + "\n";
  test::put_file(path, saved);
  auto platform = make(false);
  platform->set_logging_enabled(true);
  const auto deadline = std::chrono::steady_clock::now() + test::result_limit;
  while (platform->log_text().size() < saved.size()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the saved log never came in";
    std::this_thread::sleep_for(2ms);
  }
  platform->log(1, 1, "f", "the entry after it");

  const std::string after = entry(1, "the entry after it");
  const std::size_t goal = log_book::log_budget - log_book::log_budget / 4;
  // With a bound of 1000 and an entry of 40 bytes, goal is 750 and 1000 + 40 - 750 = 290 bytes
  // must go. The search starts at byte 289: a newline there cuts at exactly 290, otherwise the
  // line that the cut falls into goes as a whole.
  const std::size_t from = saved.find('\n', saved.size() + after.size() - goal - 1) + 1;
  const std::string expected = saved.substr(from) + after;
  ASSERT_TRUE(settles_on(expected)) << file().size();
  EXPECT_EQ(platform->log_text(), expected);
  EXPECT_GT(expected.size(), goal - 20);
}

}  // namespace
}  // namespace ov
