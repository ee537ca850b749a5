/*
 * Carries work from the posting threads to the thread that calls drain, first in, first out. The
 * mutex guards the queue alone and is never held while work runs.
 */
#include "support/ui/queued_ui_callback.h"

#include <thread>
#include <utility>

namespace ov::test {

void queued_ui_callback::post(std::shared_ptr<VoidResult> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back(std::move(work));
}

int queued_ui_callback::drain() {
  int ran = 0;
  for (;;) {
    std::shared_ptr<VoidResult> next;
    {
      // The lock ends with this block because done() may post, and one thread cannot lock a
      // std::mutex twice.
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return ran;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    next->done();
    // Released here, on the test thread, as the UI thread would.
    next.reset();
    ++ran;
  }
}

bool queued_ui_callback::drain_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    drain();
    // Tested before the deadline, so even a zero timeout gets one drain and one check.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::size_t queued_ui_callback::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

}  // namespace ov::test
