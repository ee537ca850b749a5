/*
 * Exercises post_delayed of qt_os_io: where the work runs, how early it may run, in what order,
 * and when it is released. The fixture builds a new qt_os_io on an empty scratch folder for each
 * test. The tests post lambdas from the test thread or a plain one, then pump events until a flag
 * or a vector shows that they ran.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include "desktop/os/qt_os_io.h"
#include "os_test_support.h"

namespace ov {
namespace {

using clock_type = std::chrono::steady_clock;

class PostDelayedTest : public ::testing::Test {
 protected:
  void SetUp() override { io = std::make_unique<qt_os_io>(qApp, test::scratch_dir() + "/data"); }

  std::unique_ptr<qt_os_io> io;
};

// Qt never fires a timer started on a thread without an event loop; the
// model thread is such a thread.
TEST_F(PostDelayedTest, FromAPlainThreadItRunsOnTheUiThread) {
  std::atomic<bool> ran{false};
  std::atomic<bool> on_ui_thread{false};
  std::thread poster([&] {
    io->post_delayed(20, make_void_result([&] {
      on_ui_thread = QThread::currentThread() == qApp->thread();
      ran = true;
    }));
  });
  poster.join();
  ASSERT_TRUE(test::run_events_until([&] { return ran.load(); }));
  EXPECT_TRUE(on_ui_thread);
}

TEST_F(PostDelayedTest, FiveHundredMillisecondsAreNeverShortened) {
  std::atomic<bool> ran{false};
  clock_type::time_point posted, fired;
  std::thread poster([&] {
    // Read before the call, while fired is read inside the work, so overhead can only lengthen the
    // measured gap. Neither needs a lock: join publishes posted, and the store to ran publishes
    // fired.
    posted = clock_type::now();
    io->post_delayed(500, make_void_result([&] {
      fired = clock_type::now();
      ran = true;
    }));
  });
  poster.join();
  ASSERT_TRUE(test::run_events_until([&] { return ran.load(); }));
  EXPECT_GE(fired - posted, std::chrono::milliseconds(500));
}

TEST_F(PostDelayedTest, ZeroActsLikeAPost) {
  std::vector<int> order;
  io->post_delayed(0, make_void_result([&] { order.push_back(1); }));
  io->post_delayed(0, make_void_result([&] { order.push_back(2); }));
  EXPECT_TRUE(order.empty()) << "posted work never runs inside the call";
  // The join completes this post before events are pumped, so 1, 2, 3 shows that zero delays from
  // both threads keep one common order.
  std::thread poster([&] { io->post_delayed(0, make_void_result([&] { order.push_back(3); })); });
  poster.join();
  ASSERT_TRUE(test::run_events_until([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(PostDelayedTest, TheShorterDelayRunsFirst) {
  std::vector<int> order;
  // The longer delay is posted first, so plain posting order would give 150, 30 and fail.
  io->post_delayed(150, make_void_result([&] { order.push_back(150); }));
  io->post_delayed(30, make_void_result([&] { order.push_back(30); }));
  ASSERT_TRUE(test::run_events_until([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{30, 150}));
}

TEST_F(PostDelayedTest, TheWorkIsReleasedOnceItHasRun) {
  std::atomic<bool> ran{false};
  auto work = make_void_result([&] { ran = true; });
  std::weak_ptr<VoidResult> watch = work;
  io->post_delayed(5, std::move(work));
  // ran is set while the work is still executing, so its release can come later and gets a wait of
  // its own.
  ASSERT_TRUE(test::run_events_until([&] { return ran.load(); }));
  ASSERT_TRUE(test::run_events_until([&] { return watch.expired(); }));
}

}  // namespace
}  // namespace ov
