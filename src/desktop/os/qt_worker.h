#pragma once

#include <memory>
#include <vector>

#include "model/os/worker.h"

class QThread;

namespace ov {

// Gives every task a thread of its own, without an event loop. Destruction
// waits, without a time limit, for every thread it started; the owner makes
// its task return first (the model: stop() before the worker is released).
class qt_worker final : public Worker {
 public:
  qt_worker() = default;
  qt_worker(const qt_worker&) = delete;
  qt_worker& operator=(const qt_worker&) = delete;
  ~qt_worker() override;

  // Called on one thread only (the UI thread, by the model's constructor).
  void start(std::shared_ptr<Task> task) override;

 private:
  // The last started thread is the newest; earlier ones are kept so that
  // none is deleted while it still runs.
  std::vector<QThread*> threads;
};

}  // namespace ov
