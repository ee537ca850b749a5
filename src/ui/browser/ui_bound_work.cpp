/*
 * Holds a piece of work that is given up exactly once: by running, by dropping, or by posting from
 * the destructor.
 */
#include "ui/browser/ui_bound_work.h"

#include <utility>

#include "model/os/results.h"

namespace ov {

ui_bound_work::ui_bound_work(std::shared_ptr<UiCallback> ui, std::function<void()> work)
    : ui_(std::move(ui)), work_(std::move(work)) {}

ui_bound_work::~ui_bound_work() {
  if (!work_ || !ui_) return;
  // The posted lambda does nothing when run; it exists for its capture, which carries the work
  // away from this thread.
  ui_->post(std::make_shared<lambda_void_result>([work = std::move(work_)] {}));
}

void ui_bound_work::run() {
  std::function<void()> work = std::move(work_);
  // A moved-from function has no specified state, so it is emptied explicitly before the work
  // runs.
  work_ = nullptr;
  if (work) work();
}

void ui_bound_work::drop() {
  std::function<void()> work = std::move(work_);
  work_ = nullptr;
}

}  // namespace ov
