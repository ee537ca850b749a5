#include "desktop/os/jump_ui.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

void jump_ui::post(std::shared_ptr<ov::VoidResult> work) {
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application there is no UI thread to run it on.
  if (app == nullptr) return;
  // A zero-delay single shot is a queued call to the application object's
  // thread, so it also works from threads that have no event loop of their
  // own, where a real timer would never fire.
  QTimer::singleShot(0, app, [work = std::move(work)] { work->done(); });
}
