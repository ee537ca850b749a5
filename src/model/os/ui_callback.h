#pragma once

#include <memory>

#include "model/os/results.h"

namespace ov {

// Runs posted work on the UI thread, after the current event handler.
class UiCallback {
 public:
  virtual ~UiCallback() = default;
  virtual void post(std::shared_ptr<VoidResult> work) = 0;
};

}  // namespace ov
