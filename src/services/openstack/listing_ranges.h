#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/platform/cancellation_token.h"

namespace ov::openstack {

// The marker and end marker that list range `index` of the ranges that end
// at `ends` (ascending in the store's bytewise name order): from after the
// previous end (from the start for the first) up to and including its own
// end; the range after the last end runs to the end of the container. The
// store's end marker is exclusive, so it is the end followed by a NUL
// byte: no object name holds one, and no name lies between the end and it.
std::pair<std::string, std::string> range_markers(const std::vector<std::string>& ends, std::size_t index);

// The places, in a sorted list of `count` names, of the names that end
// `wanted` ranges of equal counts, ascending; the last name is never one.
std::vector<std::size_t> equal_range_cuts(std::size_t count, std::size_t wanted);

// Up to `wanted` - 1 ends that cut `sorted` (ascending, duplicates allowed)
// into ranges of equal counts; fewer when there are too few distinct names.
std::vector<std::string> equal_range_ends(const std::vector<std::string>& sorted, std::size_t wanted);

// The token of a listing made of several page chains: cancelling cancels
// each of them, also one added after the cancel; releasing it abandons
// them all.
class token_group final : public CancellationToken {
 public:
  void cancel() override;
  void add(std::shared_ptr<CancellationToken> token);
  // Runs once, outside the lock, when the group is cancelled.
  void on_cancel(std::function<void()> told);

 private:
  std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> told_;
  std::vector<std::shared_ptr<CancellationToken>> tokens_;
};

}  // namespace ov::openstack
