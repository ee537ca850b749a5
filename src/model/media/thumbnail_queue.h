#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "model/media/thumbnail.h"

namespace ov {

// Thumbnails made one at a time on a thread of their own, which the owner
// lends through run(). Decoding a file from the account is the riskiest
// work of the client, so it holds up nothing but other thumbnails: never
// the file and credential jobs, never the model's commands.
class thumbnail_queue {
 public:
  thumbnail_queue() = default;
  thumbnail_queue(const thumbnail_queue&) = delete;
  thumbnail_queue& operator=(const thumbnail_queue&) = delete;

  // Any thread. `done` gets the thumbnail, once, on the queue's thread;
  // after stop(), at once with empty bytes on the caller's.
  void post(std::vector<std::uint8_t> bytes, thumbnail_done done);

  // The body of the queue's thread: takes the bytes in the order posted
  // and returns once stop() has been called and the thumbnail in progress,
  // if any, is made.
  void run();

  // Any thread. The bytes still waiting are answered with empty
  // thumbnails, on this thread.
  void stop();

  // Nothing waiting and nothing being made, at this instant.
  bool idle() const;

 private:
  struct job {
    std::vector<std::uint8_t> bytes;
    thumbnail_done done;
  };

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<job> jobs_;
  bool making_ = false;
  bool stopping_ = false;
};

}  // namespace ov
