/*
 * Runs tasks on QThreads whose functions share ownership of the task, keeping it alive while its
 * thread runs.
 */
#include "desktop/os/qt_worker.h"

#include <QThread>

#include <utility>

namespace ov {

qt_worker::~qt_worker() {
  for (QThread* thread : threads) {
    thread->wait();
    delete thread;
  }
}

void qt_worker::start(std::shared_ptr<Task> task) {
  QThread* thread = QThread::create([task = std::move(task)] { task->run(); });
  threads.push_back(thread);
  thread->start(QThread::InheritPriority);
}

}  // namespace ov
