#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

// Holds the I/O thread inside a job's result until opened.
class gate {
 public:
  void wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void wait_until_entered() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

class JobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test::scratch_dir();
    io = std::make_unique<qt_os_io>(qApp, dir + "/data");
  }

  // Occupies the I/O thread until the gate opens.
  void block_io_thread(gate& g) {
    io->file_size(dir + "/missing", std::make_shared<lambda_long_result>([&g](unsigned long long) { g.wait(); }));
    g.wait_until_entered();
  }

  std::string dir;
  std::unique_ptr<qt_os_io> io;
};

TEST_F(JobQueueTest, JobsPushedWhileBusyRunNewestFirst) {
  gate busy;
  block_io_thread(busy);

  std::mutex order_mutex;
  std::vector<int> order;
  std::promise<void> all_ran;
  for (int i = 0; i < 4; ++i) {
    io->file_size(dir + "/missing", std::make_shared<lambda_long_result>([&, i](unsigned long long) {
                    std::lock_guard<std::mutex> lock(order_mutex);
                    order.push_back(i);
                    if (order.size() == 4) all_ran.set_value();
                  }));
  }
  busy.open();
  ASSERT_EQ(all_ran.get_future().wait_for(test::result_limit), std::future_status::ready);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(JobQueueTest, JobsRunOnTheIoThreadNotTheCaller) {
  std::promise<std::thread::id> ran_on;
  io->file_size(dir + "/missing", std::make_shared<lambda_long_result>(
                                      [&](unsigned long long) { ran_on.set_value(std::this_thread::get_id()); }));
  auto id = ran_on.get_future();
  ASSERT_EQ(id.wait_for(test::result_limit), std::future_status::ready);
  EXPECT_NE(id.get(), std::this_thread::get_id());
}

// The thread goes back to waiting after every job; a push that lands while it
// is on its way there must still wake it. A lost wake-up shows as a job that
// never completes.
TEST_F(JobQueueTest, PushesRacingTheWaitAreNotLost) {
  constexpr int pushers = 3;
  constexpr int rounds = 2000;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < pushers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        auto ran = std::make_shared<std::promise<void>>();
        io->file_size(dir + "/missing",
                      std::make_shared<lambda_long_result>([ran](unsigned long long) { ran->set_value(); }));
        if (ran->get_future().wait_for(test::result_limit) != std::future_status::ready) {
          ++failures;
          return;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(JobQueueTest, DestructionFinishesTheRunningJobAndDropsTheWaitingOnes) {
  gate busy;
  std::atomic<bool> running_job_finished{false};
  io->file_size(dir + "/missing", std::make_shared<lambda_long_result>([&](unsigned long long) {
                  busy.wait();
                  running_job_finished = true;
                }));
  busy.wait_until_entered();

  std::atomic<int> waiting_ran{0};
  std::vector<std::weak_ptr<LongResult>> waiting_results;
  for (int i = 0; i < 3; ++i) {
    auto result = std::make_shared<lambda_long_result>([&](unsigned long long) { ++waiting_ran; });
    waiting_results.push_back(result);
    io->file_size(dir + "/missing", result);
  }
  auto write_result = make_bool_result([&](bool) { ++waiting_ran; });
  std::weak_ptr<BoolResult> write_weak = write_result;
  io->write_file(dir + "/never-written", test::bytes_of("x"), std::move(write_result));

  // The destructor queues its stop job at once and then waits for the job in
  // progress; the gate opens well after that.
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    busy.open();
  });
  io.reset();
  opener.join();

  EXPECT_TRUE(running_job_finished);
  EXPECT_EQ(waiting_ran.load(), 0);
  for (auto& result : waiting_results) EXPECT_TRUE(result.expired());
  EXPECT_TRUE(write_weak.expired());
  EXPECT_FALSE(test::fs::exists(dir + "/never-written"));
}

// A catalogue saved just before quitting (a download had just ended) must
// not be lost with the queue; everything else waiting still is.
TEST_F(JobQueueTest, DestructionStillRunsTheWaitingWritesOfProtectedStateFiles) {
  gate busy;
  block_io_thread(busy);
  std::atomic<int> protected_ran{0};
  std::atomic<int> others_ran{0};
  for (const char* name : {"/data/a@b.c.bin", "/data/config.bin"}) {
    io->write_protected_file(dir + name, test::bytes_of(name), make_bool_result([&](bool ok) {
                               if (ok) ++protected_ran;
                             }));
  }
  io->write_file(dir + "/data/error.log", test::bytes_of("log"), make_bool_result([&](bool) { ++others_ran; }));
  io->file_size(dir + "/missing", std::make_shared<lambda_long_result>([&](unsigned long long) { ++others_ran; }));

  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    busy.open();
  });
  io.reset();
  opener.join();

  EXPECT_EQ(protected_ran.load(), 2);
  EXPECT_EQ(others_ran.load(), 0);
  qt_os_io again(qApp, dir + "/data");
  test::sync_io sync(again);
  EXPECT_EQ(sync.read_protected_file(dir + "/data/a@b.c.bin"), test::bytes_of("/data/a@b.c.bin"));
  EXPECT_EQ(sync.read_protected_file(dir + "/data/config.bin"), test::bytes_of("/data/config.bin"));
  EXPECT_FALSE(test::fs::exists(dir + "/data/error.log"));
}

// The wait for them is bounded: a write that would start after the limit is
// dropped like the rest.
TEST_F(JobQueueTest, TheWritesAtShutdownStartOnlyWithinTheLimit) {
  gate busy;
  block_io_thread(busy);
  std::atomic<int> ran{0};
  // The newer one runs first and holds the thread past the limit.
  io->write_protected_file(dir + "/data/late.bin", test::bytes_of("late"), make_bool_result([&](bool) { ++ran; }));
  io->write_protected_file(
      dir + "/data/first.bin", test::bytes_of("first"), make_bool_result([&](bool) {
        ++ran;
        std::this_thread::sleep_for(qt_os_io::shutdown_write_limit + std::chrono::milliseconds(300));
      }));
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    busy.open();
  });
  io.reset();
  opener.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(test::fs::exists(dir + "/data/first.bin"));
  EXPECT_FALSE(test::fs::exists(dir + "/data/late.bin"));
}

TEST_F(JobQueueTest, DestructionOfAnIdleLayerReturns) { io.reset(); }

TEST_F(JobQueueTest, ConstructionCreatesAPrivateDataDirectory) {
  const std::string data = dir + "/fresh/orvak/kelvo";
  qt_os_io fresh(qApp, data);
  ASSERT_TRUE(test::fs::is_directory(data));
  EXPECT_EQ(test::mode_of(data), 0700u);
  EXPECT_EQ(test::mode_of(dir + "/fresh/orvak"), 0700u);
}

// Whoever made them, and however an earlier version left them: the data
// folder and the log are the account's own on every start. A log that is a
// link is not followed.
TEST_F(JobQueueTest, ConstructionMakesAnExistingDataDirectoryAndLogPrivate) {
  const std::string data = dir + "/loose";
  test::put_file(data + "/error.log", "old log");
  test::put_file(dir + "/elsewhere", "not ours to change");
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((data + "/error.log").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((dir + "/elsewhere").c_str(), 0644), 0);
  { qt_os_io again(qApp, data); }
  EXPECT_EQ(test::mode_of(data), 0700u);
  EXPECT_EQ(test::mode_of(data + "/error.log"), 0600u);
  EXPECT_EQ(test::file_bytes(data + "/error.log"), test::bytes_of("old log"));

  const std::string linked = dir + "/linked";
  test::fs::create_directories(linked);
  test::fs::create_symlink(dir + "/elsewhere", linked + "/error.log");
  qt_os_io linked_io(qApp, linked);
  EXPECT_EQ(test::mode_of(dir + "/elsewhere"), 0644u);
}

TEST_F(JobQueueTest, ConstructionKeepsAnExistingDataDirectory) {
  const std::string data = dir + "/kept";
  test::put_file(data + "/config.bin", "old");
  qt_os_io again(qApp, data);
  EXPECT_EQ(test::file_bytes(data + "/config.bin"), test::bytes_of("old"));
}

// The layer still runs: the failure shows on the first write into the folder.
TEST_F(JobQueueTest, ADataDirectoryThatCannotBeMadeIsNoObstacle) {
  test::put_file(dir + "/a-file", "x");
  qt_os_io blocked(qApp, dir + "/a-file/data");
  test::sync_io sync(blocked);
  EXPECT_FALSE(sync.write_file(dir + "/a-file/data/config.bin", test::bytes_of("x")));
  EXPECT_EQ(test::file_bytes(dir + "/a-file"), test::bytes_of("x"));
}

}  // namespace
}  // namespace ov
