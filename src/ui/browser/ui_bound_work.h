#pragma once

#include <functional>
#include <memory>

#include "model/os/ui_callback.h"

namespace ov {

// A reply of the UI thread that travels through the model thread. Replies
// often hold the last reference to a screen, and a screen must be destroyed
// where it lives: whichever thread lets go of this holder last, work that
// was neither run nor dropped is handed to the UI thread and destroyed there.
class ui_bound_work {
 public:
  ui_bound_work(std::shared_ptr<UiCallback> ui, std::function<void()> work);
  ui_bound_work(const ui_bound_work&) = delete;
  ui_bound_work& operator=(const ui_bound_work&) = delete;
  ~ui_bound_work();

  // UI thread: runs the work once, then releases it.
  void run();
  // UI thread: releases the work without running it.
  void drop();

 private:
  std::shared_ptr<UiCallback> ui_;
  std::function<void()> work_;
};

}  // namespace ov
