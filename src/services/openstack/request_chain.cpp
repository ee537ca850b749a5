/*
 * Guards the token of the request in flight with one lock, so that cancelling and replacing it may
 * happen on different threads. If cancel() comes before hold(), the mark it leaves makes hold()
 * cancel the new token.
 */
#include "services/openstack/request_chain.h"

#include <utility>

namespace ov::openstack {

void request_chain::cancel() {
  std::shared_ptr<CancellationToken> current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    current = current_;
  }
  // Outside the lock: a transport may complete the request from within.
  if (current) current->cancel();
}

bool request_chain::cancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

void request_chain::hold(std::uint64_t step, std::shared_ptr<CancellationToken> token) {
  // Declared outside the locked block, so that the replaced token is destroyed only after mutex_
  // is free.
  std::shared_ptr<CancellationToken> released;
  bool cancel_now = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (step < step_) return;
    step_ = step;
    released = std::exchange(current_, token);
    cancel_now = cancelled_;
  }
  if (cancel_now && token) token->cancel();
}

void request_chain::drop(std::uint64_t step) {
  std::shared_ptr<CancellationToken> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (step != step_) return;
    released = std::move(current_);
  }
}

}  // namespace ov::openstack
