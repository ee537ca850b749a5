/*
 * Hands jobs from the posting threads to the one inside run(), with one mutex guarding the deque
 * and both flags. Callbacks are called with the mutex released, so one may call post(), stop() or
 * idle() without deadlock.
 */
#include "model/media/thumbnail_queue.h"

namespace ov {

void thumbnail_queue::post(std::vector<std::uint8_t> bytes, thumbnail_done done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopping_) {
      jobs_.push_back({std::move(bytes), std::move(done)});
      changed_.notify_all();
      return;
    }
  }
  done({});
}

void thumbnail_queue::run() {
  for (;;) {
    job next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Lowered only after the last callback has returned, so idle() stays false while a result is
      // being handed on.
      making_ = false;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
      // Tested before the deque is used, because stop() leaves it empty and front() would then be
      // undefined.
      if (stopping_) return;
      next = std::move(jobs_.front());
      jobs_.pop_front();
      making_ = true;
    }
    make_thumbnail(next.bytes, next.done);
  }
}

void thumbnail_queue::stop() {
  std::deque<job> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
    changed_.notify_all();
  }
  for (job& j : dropped) j.done({});
}

bool thumbnail_queue::idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.empty() && !making_;
}

}  // namespace ov
