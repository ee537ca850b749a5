#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov {

// Every distinct name once, numbered in the order of first appearance. The
// names sit end to end in one buffer; the lookup index is a cache that is
// brought up to date at the first lookup, so a freshly loaded pool costs
// nothing until it is searched. Names compare byte for byte; the pool never
// shrinks.
class string_pool {
 public:
  std::int32_t size() const { return static_cast<std::int32_t>(ends_.size()); }

  std::string_view at(std::int32_t id) const {
    const std::uint64_t begin = id == 0 ? 0 : ends_[static_cast<std::size_t>(id) - 1];
    return std::string_view(bytes_.data() + begin,
                            static_cast<std::size_t>(ends_[static_cast<std::size_t>(id)] - begin));
  }

  bool contains(std::int32_t id) const { return id >= 0 && id < size(); }

  // The name's id, appending the name when it is new.
  std::int32_t intern(std::string_view name);

  // The name's id, or -1; the pool is left as it is.
  std::int32_t find(std::string_view name) const;

  // Enters every name not yet in the index.
  void reindex() const;

  // Appends without touching the index (used while loading).
  void append_unindexed(std::string_view name);
  void reserve(std::size_t names, std::size_t bytes);
  void clear();

 private:
  static std::uint32_t hash_of(std::string_view name);
  void enter(std::int32_t id, std::uint32_t hash) const;
  void make_room(std::size_t names) const;
  std::int32_t lookup(std::string_view name, std::uint32_t hash) const;

  std::vector<char> bytes_;
  std::vector<std::uint64_t> ends_;
  // Each slot: the name's hash in the high half, id + 1 in the low half, 0
  // when free.
  mutable std::vector<std::uint64_t> slots_;
  mutable std::size_t indexed_ = 0;
};

}  // namespace ov
