/*
 * Cuts a sorted list of names into ranges, gives the markers that list one range, and cancels a
 * group of tokens as one. equal_range_ends looks up the names at the places from equal_range_cuts,
 * in the form range_markers takes. There, n ends make n + 1 ranges, so the index runs from 0 to n.
 */
#include "services/openstack/listing_ranges.h"

namespace ov::openstack {

std::pair<std::string, std::string> range_markers(const std::vector<std::string>& ends, std::size_t index) {
  std::pair<std::string, std::string> markers;
  if (index > 0 && index - 1 < ends.size()) markers.first = ends[index - 1];
  if (index < ends.size()) {
    markers.second = ends[index];
    markers.second += '\0';
  }
  return markers;
}

std::vector<std::size_t> equal_range_cuts(std::size_t count, std::size_t wanted) {
  std::vector<std::size_t> cuts;
  if (wanted < 2 || count == 0) return cuts;
  for (std::size_t j = 1; j < wanted; ++j) {
    // Ten names in four ranges: at is 2, 5 and 7, the ends are places 1, 4 and 6, and the ranges
    // hold 2, 3, 2 and 3 names.
    const std::size_t at = j * count / wanted;
    if (at == 0) continue;
    // The last name holds nothing after it: an end there would make an
    // empty range.
    if (at == count) break;
    cuts.push_back(at - 1);
  }
  return cuts;
}

std::vector<std::string> equal_range_ends(const std::vector<std::string>& sorted, std::size_t wanted) {
  std::vector<std::string> ends;
  for (const std::size_t at : equal_range_cuts(sorted.size(), wanted)) {
    const std::string& end = sorted[at];
    // A repeated name can fall on several cuts; it is kept once, as a second end equal to the
    // first would make an empty range.
    if (ends.empty() || ends.back() < end) ends.push_back(end);
  }
  return ends;
}

void token_group::cancel() {
  std::vector<std::shared_ptr<CancellationToken>> tokens;
  std::function<void()> told;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    tokens = tokens_;
    told = std::move(told_);
  }
  // Run without the lock, so that a callback or token that comes back to this group does not block
  // on mutex_.
  if (told) told();
  for (const auto& token : tokens) {
    if (token) token->cancel();
  }
}

void token_group::on_cancel(std::function<void()> told) {
  std::lock_guard<std::mutex> lock(mutex_);
  told_ = std::move(told);
}

void token_group::add(std::shared_ptr<CancellationToken> token) {
  bool cancelled = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Flag and list are handled under one lock: a token is either in the copy that cancel() takes,
    // or finds the flag set and is cancelled below.
    cancelled = cancelled_;
    tokens_.push_back(token);
  }
  if (cancelled && token) token->cancel();
}

}  // namespace ov::openstack
