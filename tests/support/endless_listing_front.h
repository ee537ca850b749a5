#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "support/loopback_listener.h"

namespace ov {
namespace test {

// A container that never ends its listing, on 127.0.0.1, for listings that
// must hold to their budget. Every GET is answered 200 with JSON entries
// whose names follow every name it gave before (so that a marker always
// moves on), "p" and twelve digits. With `full_pages`, each reply is one
// page of `page_entries` entries with its length given; otherwise each
// reply's body has no length and goes on until the client stops reading it
// (or `most_per_reply` bytes went out). Counts what it wrote.
class endless_listing_front {
 public:
  enum class mode { full_pages, endless_replies };
  static constexpr std::size_t most_per_reply = std::size_t{1} << 30;

  explicit endless_listing_front(mode how, std::size_t page_entries = 10000);
  ~endless_listing_front();
  endless_listing_front(const endless_listing_front&) = delete;
  endless_listing_front& operator=(const endless_listing_front&) = delete;

  // The storage URL to list "<url>/<container>" at.
  std::string storage_url() const;
  std::size_t bytes_sent() const { return sent_.load(); }
  std::size_t replies() const { return replies_.load(); }
  void stop() { listener_.stop(); }

 private:
  void serve(int socket);
  // Entries after one another; `first` leaves out the comma before them.
  std::string entries(std::size_t count, bool first);

  mode how_;
  std::size_t page_entries_;
  std::atomic<std::size_t> sent_{0};
  std::atomic<std::size_t> replies_{0};
  std::atomic<unsigned long long> next_name_{0};
  // Last: its threads use the members above.
  loopback_listener listener_;
};

}  // namespace test
}  // namespace ov
