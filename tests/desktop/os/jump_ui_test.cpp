/*
 * Checks that work handed to a jump_ui runs on the Qt application's thread, in posting order and
 * after post has returned. Each test posts void results whose lambdas write to a local recorder or
 * flag, then pumps events with run_events_until until the expected work has run. The lambdas
 * capture those locals by reference, so the wait has to succeed before the test may return.
 */
#include "desktop/os/jump_ui.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/os/results.h"
#include "os_test_support.h"

namespace {

bool on_ui_thread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// Locked because a failed jump would call add on the posting thread while the test thread polls
// size. off_ui_ is sticky: one entry from a wrong thread keeps it true.
class recorder {
 public:
  void add(std::string entry, bool ui) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(entry));
    if (!ui) off_ui_ = true;
  }
  std::vector<std::string> entries() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
  }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }
  bool any_off_ui() {
    std::lock_guard<std::mutex> lock(mutex_);
    return off_ui_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
  bool off_ui_ = false;
};

TEST(JumpUi, TwoPostsRunOnTheUiThreadInOrderAndNeverInsidePost) {
  auto ui = std::make_shared<jump_ui>();
  recorder ran;
  ui->post(ov::make_void_result([&] { ran.add("first", on_ui_thread()); }));
  ui->post(ov::make_void_result([&] { ran.add("second", on_ui_thread()); }));
  // No events were pumped since the two posts, so an entry here would mean that post ran the work
  // inline.
  EXPECT_EQ(ran.size(), 0u);
  ASSERT_TRUE(ov::test::run_events_until([&] { return ran.size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(ran.any_off_ui());
}

TEST(JumpUi, PostFromTheUiThreadRunsAfterThePostingHandlerReturns) {
  auto ui = std::make_shared<jump_ui>();
  recorder ran;
  ui->post(ov::make_void_result([&] {
    ui->post(ov::make_void_result([&] { ran.add("posted by the handler", on_ui_thread()); }));
    ran.add("handler ends", on_ui_thread());
  }));
  ASSERT_TRUE(ov::test::run_events_until([&] { return ran.size() == 2; }, std::chrono::seconds(20)));
  EXPECT_EQ(ran.entries(), (std::vector<std::string>{"handler ends", "posted by the handler"}));
}

// The model thread and the I/O thread are plain threads without an event
// loop; their posts must still reach the UI thread, in order.
TEST(JumpUi, PostsFromAPlainThreadRunOnTheUiThreadInOrder) {
  auto ui = std::make_shared<jump_ui>();
  recorder ran;
  constexpr int count = 200;
  std::thread poster([&] {
    for (int i = 0; i < count; ++i) {
      // i is captured by value because the loop has moved on by the time the work runs.
      ui->post(ov::make_void_result([&ran, i] { ran.add(std::to_string(i), on_ui_thread()); }));
    }
  });
  poster.join();
  ASSERT_TRUE(ov::test::run_events_until([&] { return ran.size() == count; }, std::chrono::seconds(20)));
  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(ran.entries(), expected);
  EXPECT_FALSE(ran.any_off_ui());
}

TEST(JumpUi, WorkIsReleasedOnceItHasRun) {
  auto ui = std::make_shared<jump_ui>();
  std::atomic<bool> ran{false};
  auto work = ov::make_void_result([&] { ran = true; });
  std::weak_ptr<ov::VoidResult> watched = work;
  // The move gives away the test's only strong reference, so watched expires once nothing behind
  // post holds the work any longer.
  ui->post(std::move(work));
  ASSERT_TRUE(ov::test::run_events_until([&] { return ran.load(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(ov::test::run_events_until([&] { return watched.expired(); }, std::chrono::seconds(20)));
}

}  // namespace
