/*
 * Keeps a listing's byte counts under one mutex: held_ for pages in hand or kept, reserved_ for
 * replies awaited. A request takes its bound from reserve() and then calls either release() or
 * arrived(), once, since each lowers waiting_. Later read() swaps a page's text for what is kept
 * of it.
 */
#include "services/openstack/listing_budget.h"

#include <algorithm>

namespace ov::openstack {

listing_budget::listing_budget(std::size_t bytes, std::size_t replies_at_once)
    : bytes_(bytes), at_once_(std::max<std::size_t>(1, replies_at_once)) {}

std::size_t listing_budget::reserve() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::size_t used = held_ + reserved_;
  if (used >= bytes_) return 0;
  // The replies that may still be asked for while this one waits each keep
  // a share, so that together they stay within what is left.
  const std::size_t shares = at_once_ > waiting_ ? at_once_ - waiting_ : 1;
  // With 128 MiB, four at once and nothing used, the first bound is 128 / 4 = 32 MiB and the
  // second 96 / 3 = 32. The division can give 0 with a few bytes left; nothing is reserved then,
  // so nothing may be released.
  const std::size_t bound = std::min(most_per_reply, (bytes_ - used) / shares);
  if (bound == 0) return 0;
  reserved_ += bound;
  ++waiting_;
  note_peak();
  return bound;
}

void listing_budget::release(std::size_t reserved) {
  std::lock_guard<std::mutex> lock(mutex_);
  reserved_ -= std::min(reserved_, reserved);
  if (waiting_ > 0) --waiting_;
}

void listing_budget::arrived(std::size_t reserved, std::size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  reserved_ -= std::min(reserved_, reserved);
  if (waiting_ > 0) --waiting_;
  held_ += size;
  note_peak();
}

void listing_budget::read(std::size_t text, std::size_t kept) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = held_ - std::min(held_, text) + kept;
  note_peak();
}

bool listing_budget::exceeded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Holding exactly bytes_ is still within the budget, though reserve() then gives 0.
  return held_ > bytes_;
}

std::size_t listing_budget::peak() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return peak_;
}

void listing_budget::note_peak() { peak_ = std::max(peak_, held_ + reserved_); }

}  // namespace ov::openstack
