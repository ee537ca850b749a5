#pragma once

#include <functional>
#include <utility>

namespace ov {

// The runnable handed to a Worker: the model's command loop.
class Task {
 public:
  virtual ~Task() = default;
  virtual void run() = 0;
};

class lambda_task final : public Task {
 public:
  explicit lambda_task(std::function<void()> fn) : fn_(std::move(fn)) {}
  void run() override { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace ov
