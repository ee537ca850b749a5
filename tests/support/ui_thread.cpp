/*
 * Runs posted work on a thread of its own, one piece at a time. post() queues under the mutex and
 * wakes loop(), which runs the work unlocked and then reports the change to wait_idle(). One
 * condition variable serves both directions, hence notify_all.
 */
#include "support/ui_thread.h"

#include <gtest/gtest.h>

#include <utility>

namespace ov {
namespace test {

ui_thread::ui_thread() : thread_([this] { loop(); }) {}

ui_thread::~ui_thread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // Declared outside the locked block, so leftover work is destroyed after the mutex is released;
  // a destructor that calls back into this object would otherwise deadlock.
  std::deque<std::shared_ptr<VoidResult>> unrun;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unrun.swap(queue_);
  }
}

void ui_thread::post(std::shared_ptr<VoidResult> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
  }
  changed_.notify_all();
}

void ui_thread::wait_idle() {
  if (is_current()) {
    ADD_FAILURE() << "wait_idle called on the UI thread would never return";
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return (queue_.empty() && !running_work_) || stopping_; });
}

bool ui_thread::is_current() const { return std::this_thread::get_id() == thread_.get_id(); }

std::thread::id ui_thread::id() const { return thread_.get_id(); }

void ui_thread::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || stopping_; });
    if (stopping_) return;
    auto work = std::move(queue_.front());
    queue_.pop_front();
    // Set before unlocking, so wait_idle() does not take an emptied queue for idleness while the
    // work still runs.
    running_work_ = true;
    lock.unlock();
    work->done();
    work.reset();
    lock.lock();
    running_work_ = false;
    changed_.notify_all();
  }
}

}  // namespace test
}  // namespace ov
