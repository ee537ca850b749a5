#pragma once

#include <cstddef>
#include <mutex>

namespace ov::openstack {

// What one listing may hold at once, across all its pages and all its
// ranges together: the pages in hand, what is kept of them, and the replies
// still awaited. Each request is made with a bound of its own on its reply,
// reserved here until the reply comes, so that the transport never holds
// more than is left. Shared by the threads that read the pages.
class listing_budget {
 public:
  // Twice the most a single reply may bring: about a million objects of
  // 30-byte names as the sign-in keeps them.
  static constexpr std::size_t default_bytes = std::size_t{128} << 20;
  static constexpr std::size_t most_per_reply = std::size_t{64} << 20;

  // `replies_at_once`: how many requests of the listing may wait at once;
  // each is left its share of what remains.
  listing_budget(std::size_t bytes, std::size_t replies_at_once);

  // The bound for a reply about to be asked for, reserved until it comes
  // or its request is dropped; 0 when nothing is left.
  std::size_t reserve();
  // The request of that reservation was dropped unanswered.
  void release(std::size_t reserved);
  // Its reply brought `size` bytes, held from now on.
  void arrived(std::size_t reserved, std::size_t size);
  // A page of `text` bytes has been read; `kept` bytes of it stay.
  void read(std::size_t text, std::size_t kept);

  bool exceeded() const;
  std::size_t bytes() const { return bytes_; }
  // The most that was ever held and reserved together.
  std::size_t peak() const;

 private:
  void note_peak();

  mutable std::mutex mutex_;
  const std::size_t bytes_;
  const std::size_t at_once_;
  std::size_t held_ = 0;
  std::size_t reserved_ = 0;
  std::size_t waiting_ = 0;
  std::size_t peak_ = 0;
};

}  // namespace ov::openstack
