#include <utility>
#include <vector>

#include "model/model/model.h"

namespace ov {

std::int64_t model::next_request_id() { return registry->next_id(); }

void model::register_request(std::int64_t id, std::shared_ptr<CancellationToken> token) {
  registry->hold(id, std::move(token));
}

void model::unregister_request(std::int64_t id) { registry->forget(id); }

void model::forget_request(std::int64_t id) {
  // The task holds the registry, not the model, which may be gone by the
  // time the UI thread runs it.
  post_to_ui(ui_callback, [registry = registry, id] { registry->forget(id); });
}

int model::cancel_requests() {
  // The requests go whether or not anybody is signed in: a sign-in still
  // waiting for its token is one of them.
  ++cancel_round;
  const int cancelled = registry->cancel_all();
  if (catalogue) catalogue->reset_downloading();
  return cancelled;
}

void model::cancel_all_tasks(std::function<void(unsigned long long)> callback) {
  const int cancelled = cancel_requests();
  // The questions to the store go too; what they were to learn keeps its
  // earlier state, as for a request that failed.
  end_waiting_checks();
  end_waiting_use_heads();
  save_catalogue();
  // Sending may erase the entry of a listener that has gone.
  std::vector<std::int32_t> folders;
  folders.reserve(observers.size());
  for (const auto& entry : observers) folders.push_back(entry.first);
  for (const std::int32_t folder : folders) send_folder_view(folder);
  callback(static_cast<unsigned long long>(cancelled));
}

}  // namespace ov
