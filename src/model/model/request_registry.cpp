/*
 * Maps request ids to cancellation tokens, with one mutex guarding both the map and the id
 * counter. A caller takes an id from next_id and then stores the token under it with hold.
 * Cancelling leaves the map as it is; forget and release_all take entries out. They move the
 * tokens into a local declared before the lock guard, so the tokens are let go after the unlock.
 */
#include "model/model/request_registry.h"

#include <utility>

namespace ov {

std::int64_t request_registry::next_id() {
  std::lock_guard<std::mutex> lock(request_mutex);
  return ++request_counter;
}

void request_registry::hold(std::int64_t id, std::shared_ptr<CancellationToken> token) {
  if (!token) return;
  // Declared before the guard, so a replaced token is released unlocked.
  std::shared_ptr<CancellationToken> replaced;
  std::lock_guard<std::mutex> lock(request_mutex);
  replaced = std::exchange(requests[id], std::move(token));
}

void request_registry::forget(std::int64_t id) {
  std::shared_ptr<CancellationToken> released;
  std::lock_guard<std::mutex> lock(request_mutex);
  auto found = requests.find(id);
  if (found == requests.end()) return;
  released = std::move(found->second);
  requests.erase(found);
}

void request_registry::cancel(std::int64_t id) {
  std::lock_guard<std::mutex> lock(request_mutex);
  auto found = requests.find(id);
  // Runs with request_mutex held, and that mutex is not recursive: a token's cancel() must not
  // call back into this registry on the same thread.
  if (found != requests.end() && found->second) found->second->cancel();
}

int request_registry::cancel_all() {
  std::lock_guard<std::mutex> lock(request_mutex);
  int count = 0;
  for (auto& entry : requests) {
    if (!entry.second) continue;
    entry.second->cancel();
    ++count;
  }
  return count;
}

void request_registry::release_all() {
  std::unordered_map<std::int64_t, std::shared_ptr<CancellationToken>> released;
  std::lock_guard<std::mutex> lock(request_mutex);
  released.swap(requests);
}

std::size_t request_registry::size() const {
  std::lock_guard<std::mutex> lock(request_mutex);
  return requests.size();
}

bool request_registry::holds(std::int64_t id) const {
  std::lock_guard<std::mutex> lock(request_mutex);
  return requests.count(id) != 0;
}

}  // namespace ov
