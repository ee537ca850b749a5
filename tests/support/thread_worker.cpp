/*
 * Runs each task on a thread of its own and joins the threads on destruction.
 */
#include "support/thread_worker.h"

#include <utility>

namespace ov {
namespace test {

thread_worker::~thread_worker() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

void thread_worker::start(std::shared_ptr<Task> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The thread's own pointer keeps the task alive until run() returns.
  threads_.emplace_back([task = std::move(task)] { task->run(); });
}

}  // namespace test
}  // namespace ov
