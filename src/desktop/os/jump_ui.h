#pragma once

#include <memory>

#include "model/os/ui_callback.h"

// Runs posted work on the thread of the application's event loop, in the
// order posted, after the current event handler returns. Callable from any
// thread. Work posted once the event loop has ended never runs; it is
// destroyed with the application.
class jump_ui final : public ov::UiCallback {
 public:
  void post(std::shared_ptr<ov::VoidResult> work) override;
};
