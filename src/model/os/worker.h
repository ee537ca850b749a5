#pragma once

#include <memory>

#include "model/os/task.h"

namespace ov {

// Gives long-running work a thread of its own; the core never makes threads.
class Worker {
 public:
  virtual ~Worker() = default;
  virtual void start(std::shared_ptr<Task> task) = 0;
};

}  // namespace ov
