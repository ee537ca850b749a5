#pragma once

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QEventLoop>

namespace ov::test {

// How long a window may take to be exposed on a display. An X server shared
// with a loaded machine can take seconds where a quiet one takes
// milliseconds, and Qt's own default of 5 s leaves too little room.
inline constexpr int window_exposed_limit_ms = 60000;

// Runs the UI thread's event loop until done() holds or the limit passes.
// The default only guards against a wait in vain: what is awaited comes
// within a second on a quiet machine, and a loaded one may be many times
// slower.
inline bool run_events_until(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(60)) {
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
