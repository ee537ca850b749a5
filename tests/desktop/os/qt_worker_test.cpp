/*
 * Checks that a qt_worker runs its task once, on another thread, and that its destructor holds the
 * destroying thread until the task has returned. Promises tell each test how far the task has got,
 * so its checks do not depend on how the threads are scheduled.
 */
#include "desktop/os/qt_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "model/os/task.h"

namespace ov {
namespace {

TEST(QtWorker, RunsTheTaskOnceOnAThreadOfItsOwn) {
  std::atomic<int> runs{0};
  std::promise<std::thread::id> ran_on;
  {
    qt_worker worker;
    worker.start(std::make_shared<lambda_task>([&] {
      ++runs;
      ran_on.set_value(std::this_thread::get_id());
    }));
    EXPECT_NE(ran_on.get_future().get(), std::this_thread::get_id());
  }
  EXPECT_EQ(runs.load(), 1);
}

TEST(QtWorker, WorkerWithoutATaskIsDestroyedAtOnce) { qt_worker worker; }

TEST(QtWorker, DestructionAfterTheTaskHasReturnedReleasesTheTask) {
  auto task = std::make_shared<lambda_task>([] {});
  std::weak_ptr<Task> watched = task;
  std::promise<void> returned;
  {
    qt_worker worker;
    worker.start(std::make_shared<lambda_task>([task, &returned] {
      task->run();
      returned.set_value();
    }));
    // From here the copy captured by the started lambda is the only owner left, so watched expires
    // only if the worker has let go of that lambda.
    task.reset();
    returned.get_future().wait();
  }
  EXPECT_TRUE(watched.expired());
}

TEST(QtWorker, DestructionWaitsForTheRunningTask) {
  std::mutex mutex;
  std::condition_variable changed;
  bool may_finish = false;
  std::atomic<bool> finished{false};
  std::promise<void> started;

  auto worker = std::make_unique<qt_worker>();
  worker->start(std::make_shared<lambda_task>([&] {
    started.set_value();
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return may_finish; });
    finished = true;
  }));
  started.get_future().wait();

  // The pause gives reset() time to begin while the task is still blocked; a destructor that did
  // not wait would reach the check with finished still false.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
      std::lock_guard<std::mutex> lock(mutex);
      may_finish = true;
    }
    changed.notify_all();
  });
  worker.reset();
  EXPECT_TRUE(finished) << "the worker went before its task had returned";
  releaser.join();
}

}  // namespace
}  // namespace ov
