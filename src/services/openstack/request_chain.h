#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "services/platform/cancellation_token.h"

namespace ov::openstack {

// The one token a caller holds for an operation made of several requests in
// turn (the pages of a listing). It owns the token of the request in flight,
// so releasing it abandons that request; cancelling it cancels that request
// and every later one as soon as it is made.
class request_chain final : public CancellationToken {
 public:
  void cancel() override;
  bool cancelled() const;

  // Keeps the token of request number `step`. A request can complete, and
  // its successor be made, before its own token is handed here, so a token
  // of an earlier step than the one held is dropped.
  void hold(std::uint64_t step, std::shared_ptr<CancellationToken> token);
  // Lets go of the token of request `step`, if it is the one held, which
  // abandons that request unanswered.
  void drop(std::uint64_t step);

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::uint64_t step_ = 0;
  std::shared_ptr<CancellationToken> current_;
};

}  // namespace ov::openstack
