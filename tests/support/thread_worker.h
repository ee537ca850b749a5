#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "model/os/worker.h"

namespace ov {
namespace test {

// A worker on plain std::threads: every task gets a thread of its own, and
// destruction waits for all of them, as the desktop worker does.
class thread_worker final : public Worker {
 public:
  thread_worker() = default;
  thread_worker(const thread_worker&) = delete;
  thread_worker& operator=(const thread_worker&) = delete;
  ~thread_worker() override;

  void start(std::shared_ptr<Task> task) override;

 private:
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace test
}  // namespace ov
