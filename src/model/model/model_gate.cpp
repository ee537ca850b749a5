#include "model/model/model_gate.h"

#include <utility>

#include "model/model/model.h"

namespace ov {

bool model_gate::post(command cmd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (target_ != nullptr) {
      target_->post(std::move(cmd));
      return true;
    }
  }
  // The dropped command is destroyed here, outside the lock: whatever it
  // holds may take other locks on the way out.
  cmd = nullptr;
  return false;
}

void model_gate::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  target_ = nullptr;
}

bool model_gate::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return target_ != nullptr;
}

}  // namespace ov
