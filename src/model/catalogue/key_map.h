#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ov {

// Hash map from a 64-bit key (container id << 32 | name id) to a
// non-negative id. Open addressing with linear probing keeps it at about 20
// bytes per entry, which matters for accounts with a million files. Entries
// are never erased: the catalogue deletes nothing.
class key_map {
 public:
  std::size_t size() const { return used_; }

  std::int32_t find(std::uint64_t key) const {
    if (used_ == 0) return -1;
    for (std::size_t s = slot_of(key);; s = (s + 1) & mask_) {
      if (ids_[s] < 0) return -1;
      if (keys_[s] == key) return ids_[s];
    }
  }

  // Returns false when the key was present (its id is replaced).
  bool assign(std::uint64_t key, std::int32_t id) {
    if ((used_ + 1) * 10 > ids_.size() * 7) grow(std::max<std::size_t>(16, ids_.size() * 2));
    std::size_t s = slot_of(key);
    for (; ids_[s] >= 0; s = (s + 1) & mask_) {
      if (keys_[s] == key) {
        ids_[s] = id;
        return false;
      }
    }
    keys_[s] = key;
    ids_[s] = id;
    ++used_;
    return true;
  }

  void reserve(std::size_t entries) {
    std::size_t capacity = 16;
    while (entries * 10 >= capacity * 7) capacity *= 2;
    if (capacity > ids_.size()) grow(capacity);
  }

  void clear() {
    keys_.clear();
    ids_.clear();
    used_ = 0;
    mask_ = 0;
  }

  // Every entry in ascending key order, so equal maps serialise equally.
  std::vector<std::pair<std::uint64_t, std::int32_t>> sorted_entries() const {
    std::vector<std::pair<std::uint64_t, std::int32_t>> out;
    out.reserve(used_);
    for (std::size_t s = 0; s < ids_.size(); ++s) {
      if (ids_[s] >= 0) out.emplace_back(keys_[s], ids_[s]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  static std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
  }

  std::size_t slot_of(std::uint64_t key) const { return static_cast<std::size_t>(mix(key)) & mask_; }

  void grow(std::size_t capacity) {
    std::vector<std::uint64_t> old_keys(capacity, 0);
    std::vector<std::int32_t> old_ids(capacity, -1);
    old_keys.swap(keys_);
    old_ids.swap(ids_);
    mask_ = capacity - 1;
    for (std::size_t s = 0; s < old_ids.size(); ++s) {
      if (old_ids[s] < 0) continue;
      std::size_t t = slot_of(old_keys[s]);
      while (ids_[t] >= 0) t = (t + 1) & mask_;
      keys_[t] = old_keys[s];
      ids_[t] = old_ids[s];
    }
  }

  std::vector<std::uint64_t> keys_;
  std::vector<std::int32_t> ids_;
  std::size_t used_ = 0;
  std::size_t mask_ = 0;
};

}  // namespace ov
