/*
 * Keeps names in one byte buffer and finds them through an open-addressed hash table. Both find
 * and intern call reindex first, so names added by append_unindexed become searchable before any
 * lookup. Insertion needs make_room before enter, because the probe loops stop only at a free
 * slot. indexed_ counts the leading names already handled.
 */
#include "model/catalogue/string_pool.h"

#include <functional>

namespace ov {

std::uint32_t string_pool::hash_of(std::string_view name) {
  // std::hash results hold only within one run of a program, so slots must not be stored. Folding
  // the halves leaves 32 bits, which fit a slot's high half.
  const std::size_t h = std::hash<std::string_view>()(name);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

void string_pool::enter(std::int32_t id, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash & mask;
  while (slots_[s] != 0) s = (s + 1) & mask;
  // Storing id + 1 keeps a used slot non-zero even for id 0 with hash 0.
  slots_[s] = (static_cast<std::uint64_t>(hash) << 32) | (static_cast<std::uint64_t>(id) + 1);
}

std::int32_t string_pool::lookup(std::string_view name, std::uint32_t hash) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask; slots_[s] != 0; s = (s + 1) & mask) {
    // Comparing hashes first avoids reading most other names; equal hashes still need the byte
    // comparison below.
    if (static_cast<std::uint32_t>(slots_[s] >> 32) != hash) continue;
    const auto id = static_cast<std::int32_t>((slots_[s] & 0xffffffffULL) - 1);
    if (at(id) == name) return id;
  }
  return -1;
}

void string_pool::make_room(std::size_t names) const {
  std::size_t capacity = slots_.empty() ? 16 : slots_.size();
  while (names * 10 >= capacity * 7) capacity *= 2;
  // The table stays under 70 percent full and its size a power of two, as the mask requires: 11
  // names fit in 16 slots (110 < 112), 12 need 32.
  if (capacity == slots_.size()) return;
  // Slots carry their names' hashes, so growing never reads a name.
  std::vector<std::uint64_t> old(capacity, 0);
  old.swap(slots_);
  const std::size_t mask = capacity - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::size_t s = static_cast<std::uint32_t>(slot >> 32) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = slot;
  }
}

void string_pool::reindex() const {
  const std::size_t total = ends_.size();
  if (indexed_ == total) return;
  make_room(total);
  for (; indexed_ < total; ++indexed_) {
    const auto id = static_cast<std::int32_t>(indexed_);
    const std::string_view name = at(id);
    const std::uint32_t hash = hash_of(name);
    // A repeated name (only a foreign file can hold one) keeps its first id.
    if (lookup(name, hash) < 0) enter(id, hash);
  }
}

std::int32_t string_pool::find(std::string_view name) const {
  reindex();
  return lookup(name, hash_of(name));
}

std::int32_t string_pool::intern(std::string_view name) {
  reindex();
  const std::uint32_t hash = hash_of(name);
  const std::int32_t found = lookup(name, hash);
  if (found >= 0) return found;
  append_unindexed(name);
  make_room(ends_.size());
  enter(size() - 1, hash);
  // reindex has already covered the older names, so the new one completes the index.
  indexed_ = ends_.size();
  return size() - 1;
}

void string_pool::append_unindexed(std::string_view name) {
  bytes_.insert(bytes_.end(), name.begin(), name.end());
  ends_.push_back(bytes_.size());
}

void string_pool::reserve(std::size_t names, std::size_t bytes) {
  ends_.reserve(names);
  bytes_.reserve(bytes);
}

void string_pool::clear() {
  bytes_.clear();
  ends_.clear();
  slots_.clear();
  // Must go back to 0 with the slots, or names added later would be skipped by reindex.
  indexed_ = 0;
}

}  // namespace ov
