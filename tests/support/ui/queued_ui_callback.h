#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "model/os/ui_callback.h"

namespace ov::test {

// The screens' UI thread in a test: posted work waits in a queue until the
// test drains it, on the test's own thread, which so plays the UI thread.
// Any thread may post.
class queued_ui_callback final : public UiCallback {
 public:
  void post(std::shared_ptr<VoidResult> work) override;

  // Runs queued work, and work that it posts, until none is left; the
  // number of items run.
  int drain();
  // Drains until the condition holds or the time is up; answers the
  // condition. Other threads (the model, the OS layer) keep posting meanwhile.
  bool drain_until(const std::function<bool()>& condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<VoidResult>> queue_;
};

}  // namespace ov::test
