#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/model/model_gate.h"
#include "model/os/os_io.h"
#include "model/os/ui_callback.h"
#include "model/os/worker.h"
#include "model/platform/custom_platform.h"
#include "services/platform/cancellation_token.h"

namespace ov {

// The single owner of the account state. All of its work runs as commands on
// the model thread, which drains one queue newest first; completions from
// other threads come back into that queue through the poster.
//
// The owner's shutdown order: stop(), then release the worker (which joins
// the model thread), and only then destroy the model.
class model {
 public:
  using command = std::function<void(model&)>;

  // Starts the model thread through the worker, which is not kept.
  model(std::shared_ptr<Worker> worker, std::string data_directory, std::shared_ptr<OsIo> os_io,
        std::shared_ptr<UiCallback> ui_callback, bool logging_enabled);
  model(const model&) = delete;
  model& operator=(const model&) = delete;
  ~model();

  // Callable from any thread; returns at once.
  void post(command cmd);
  // Drops the command, without running it, while one with the same key is
  // queued or running its synchronous part.
  void post_keyed(int key, command cmd);
  // Callable from any thread. The running command, if any, runs to its end;
  // queued ones never run. Closes the gate, so posters drop from now on.
  void stop();

  // Runs the work on the UI thread.
  static void post_to_ui(const std::shared_ptr<UiCallback>& ui, std::function<void()> work);

  static constexpr int sign_in_key = 1;
  static constexpr int load_config_key = 2;

  // The state part. The request and progress members are shared with other
  // threads under their mutexes, the platform's log under its own; the rest
  // is touched on the model thread only.
 private:
  std::shared_ptr<model_gate> gate;

 public:
  // Copied into every asynchronous completion; reaches the model through the
  // gate only.
  std::function<void(command)> poster;
  custom_platform platform;
  std::shared_ptr<UiCallback> ui_callback;
  std::mutex request_mutex;
  std::mutex progress_mutex;
  std::string cache_dir;
  std::unordered_map<int, int> last_percent;
  std::string user_name;
  int saved_change_count = 0;
  bool saving = false;
  std::int64_t request_counter = 0;
  std::unordered_map<std::int64_t, std::shared_ptr<CancellationToken>> requests;

  // The queue part.
 private:
  void run_commands();
  void run_keyed(int key, const command& cmd);
  void enqueue_keyed(int key, command wrapper);
  // Appends under the queue mutex; wakes the loop on the change from empty.
  void enqueue_locked(command cmd);

  std::vector<command> commands;
  std::mutex queue_mutex;
  std::condition_variable queue_signal;
  bool stopping = false;
  std::unordered_set<int> pending_keys;
};

}  // namespace ov
