#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "services/platform/cancellation_token.h"

namespace ov {

// The tokens of the model's running requests, by request id. Holding a token
// keeps its request alive until its completion has been handled. Shared
// between the model and the UI-thread tasks that forget finished requests,
// so such a task never reaches a model that has gone.
class request_registry {
 public:
  // The next id: 1 for the first request, never reused.
  std::int64_t next_id();
  // Stores the token under the id its caller issued for that request,
  // whatever was issued since. A null token (a request that could not
  // start) is not stored.
  void hold(std::int64_t id, std::shared_ptr<CancellationToken> token);
  // Forgets the entry, releasing its token outside the lock.
  void forget(std::int64_t id);
  // Cancels the token held under the id, if any; its entry stays until its
  // completion forgets it.
  void cancel(std::int64_t id);
  // Cancels every held token and returns how many there were. The entries
  // stay until their completions forget them.
  int cancel_all();
  // Releases every token, abandoning their requests without completions.
  void release_all();

  std::size_t size() const;
  bool holds(std::int64_t id) const;

 private:
  mutable std::mutex request_mutex;
  std::int64_t request_counter = 0;
  std::unordered_map<std::int64_t, std::shared_ptr<CancellationToken>> requests;
};

}  // namespace ov
