#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

namespace ov::test {

// Runs the UI thread's event loop until done() holds or the limit passes.
inline bool run_events_until(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

// Delivers what is already posted, zero-delay timers included, and deletes
// the objects whose deletion was deferred. The test body runs outside any
// event loop, so deferred deletions are only carried out when asked for.
inline void settle_events() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace ov::test
