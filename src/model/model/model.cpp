#include "model/model/model.h"

#include <utility>

#include "model/media/thumbnail_queue.h"
#include "model/os/results.h"
#include "model/os/task.h"

namespace ov {

model::model(std::shared_ptr<Worker> worker, std::string data_directory, std::shared_ptr<OsIo> os_io,
             std::shared_ptr<UiCallback> ui_callback_, bool logging_enabled, service_addresses addresses_)
    : gate(std::make_shared<model_gate>(this)),
      poster([gate = gate](command cmd) { gate->post(std::move(cmd)); }),
      platform(std::move(data_directory), std::move(os_io), logging_enabled),
      ui_callback(std::move(ui_callback_)),
      thumbnails(std::make_shared<thumbnail_queue>()),
      registry(std::make_shared<request_registry>()),
      addresses(std::move(addresses_)) {
  worker->start(std::make_shared<lambda_task>([this] { run_commands(); }));
  worker->start(std::make_shared<lambda_task>([queue = thumbnails] { queue->run(); }));
}

model::~model() {
  // Normally stop() has closed it already; a late poster must never reach the
  // members destroyed below.
  gate->close();
  thumbnails->stop();
  // The registry outlives the model in the tasks that forget requests; its
  // tokens must not, or a request could complete into the platform adapter
  // destroyed below.
  registry->release_all();
}

void model::post(command cmd) {
  std::lock_guard<std::mutex> lock(queue_mutex);
  enqueue_locked(std::move(cmd));
}

void model::post_keyed(int key, command cmd) {
  enqueue_keyed(key, [key, cmd = std::move(cmd)](model& m) { m.run_keyed(key, cmd); });
}

void model::enqueue_keyed(int key, command wrapper) {
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (pending_keys.insert(key).second) {
      enqueue_locked(std::move(wrapper));
      return;
    }
  }
  // A duplicate: destroyed unrun, outside the lock, so its callback is never
  // called and nothing it holds is released under the queue mutex.
  wrapper = nullptr;
}

void model::enqueue_locked(command cmd) {
  commands.push_back(std::move(cmd));
  // The loop waits only on an empty queue and drains it before waiting again,
  // so only the first command of a burst needs to wake it.
  if (commands.size() == 1) queue_signal.notify_one();
}

void model::run_keyed(int key, const command& cmd) {
  cmd(*this);
  std::lock_guard<std::mutex> lock(queue_mutex);
  pending_keys.erase(key);
}

void model::stop() {
  gate->close();
  thumbnails->stop();
  std::lock_guard<std::mutex> lock(queue_mutex);
  stopping = true;
  queue_signal.notify_all();
}

void model::run_commands() {
  for (;;) {
    command next;
    {
      std::unique_lock<std::mutex> lock(queue_mutex);
      // The previous command, destroyed at the end of the last pass, is over.
      running_command = false;
      queue_signal.wait(lock, [this] { return !commands.empty() || stopping; });
      if (stopping) {
        lock.unlock();
        // Changes waiting for the pace of writes are not left unwritten by a
        // quit; the OS layer carries out state-file writes as it stops.
        write_postponed_catalogue();
        return;
      }
      next = std::move(commands.back());
      commands.pop_back();
      running_command = true;
    }
    next(*this);
  }
}

bool model::idle() {
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (!commands.empty() || running_command) return false;
  }
  return thumbnails->idle();
}

void model::post_to_ui(const std::shared_ptr<UiCallback>& ui, std::function<void()> work) {
  ui->post(make_void_result(work));
}

}  // namespace ov
