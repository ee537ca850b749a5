#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "model/os/ui_callback.h"

namespace ov {
namespace test {

// Stands in for the UI thread: a thread of its own that runs posted work one
// at a time in the order posted. Work posted from that thread runs after the
// current work returns. Work still queued at destruction never runs.
class ui_thread final : public UiCallback {
 public:
  ui_thread();
  ui_thread(const ui_thread&) = delete;
  ui_thread& operator=(const ui_thread&) = delete;
  ~ui_thread() override;

  void post(std::shared_ptr<VoidResult> work) override;

  // Returns once nothing is queued or running, including work that the
  // finished work posted. Not callable from the UI thread itself.
  void wait_idle();

  bool is_current() const;
  std::thread::id id() const;

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<VoidResult>> queue_;
  bool running_work_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace test
}  // namespace ov
