#pragma once

#include <functional>
#include <mutex>

namespace ov {

class model;

// The one way into a model's queue from a completion. Every copy of the
// poster shares this gate instead of a pointer to the model, so a completion
// that arrives after the model has stopped, on any thread, finds the gate
// closed and drops its command, even once the model itself is gone.
//
// Lock order: the gate's mutex is taken before the model's queue mutex (an
// open gate posts while holding it, so closing waits for a post in progress)
// and never while any other model mutex is held. No command runs under it.
class model_gate {
 public:
  using command = std::function<void(model&)>;

  explicit model_gate(model* target) : target_(target) {}
  model_gate(const model_gate&) = delete;
  model_gate& operator=(const model_gate&) = delete;

  // Queues the command on the model while the gate is open and returns true.
  // Once closed, the command is destroyed without running and false returned.
  bool post(command cmd);

  // Idempotent. When it returns, no post is still reaching the model.
  void close();

  bool is_open() const;

 private:
  mutable std::mutex mutex_;
  model* target_;
};

}  // namespace ov
