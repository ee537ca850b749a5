#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct evp_md_ctx_st;

namespace ov {

// The MD5 of a transfer's bytes, which the object store gives as the
// object's entity tag. OpenSSL's, which keeps pace with a fast transfer.
class md5_digest {
 public:
  md5_digest();
  ~md5_digest();
  md5_digest(const md5_digest&) = delete;
  md5_digest& operator=(const md5_digest&) = delete;

  void add(const void* data, std::size_t size);
  // 32 lowercase hexadecimal digits; the digest cannot be added to after.
  std::string finish();
  // Becomes the digest of what `other` has taken so far.
  void copy_from(const md5_digest& other);
  void swap(md5_digest& other) noexcept;

  // The digest of the file's first `length` bytes; nothing when the file
  // cannot be read that far.
  static std::unique_ptr<md5_digest> of_file_start(const std::string& path, long long length);
  // The same through an open descriptor, read at explicit offsets a block
  // at a time; nothing, too, as soon as `stop` says so between blocks.
  static std::unique_ptr<md5_digest> of_descriptor(int fd, long long length, const std::function<bool()>& stop = {});
  static constexpr std::size_t read_block = 1 << 20;

 private:
  evp_md_ctx_st* context_;
};

// The MD5 of bytes handed in block after block by one thread (the one that
// reads a reply or sends a file), worked out on a thread of its own so that
// the transfer does not wait for it: the blocks the digest has not reached
// wait, up to `lag_limit` bytes of them.
//
// The digest never holds the transfer up longer than hashing its own bytes
// would. Past the limit the thread that hands blocks in hashes the oldest
// one itself; and when the digest's thread is at that block but the machine
// does not run it (a busy machine starves it), the block is worked out on a
// copy of the digest as well, and whichever copy is done first counts.
class md5_stream {
 public:
  static constexpr std::size_t block_size = 1024 * 1024;
  static constexpr std::size_t default_lag_limit = 8 * block_size;

  explicit md5_stream(std::size_t lag_limit = default_lag_limit);
  // Goes on from a digest of the bytes before the first one handed in.
  explicit md5_stream(const md5_digest& start, std::size_t lag_limit = default_lag_limit);
  // Stops the thread once it is done with the block it is at.
  ~md5_stream();
  md5_stream(const md5_stream&) = delete;
  md5_stream& operator=(const md5_stream&) = delete;

  // Takes a copy of the bytes.
  void add(const void* data, std::size_t size);
  // Takes the first `length` bytes of `buffer` without copying them, and
  // gives back a buffer of block_size bytes to fill next.
  std::vector<char> hand_over(std::vector<char> buffer, std::size_t length);
  // A buffer of block_size bytes to fill, one the digest is done with where
  // there is one.
  std::vector<char> spare_buffer();
  // Once every byte handed in is hashed (by the caller itself rather than
  // by a thread that is not running): their 32 lowercase hexadecimal
  // digits. Nothing can be added after.
  std::string finish();

 private:
  using clock_type = std::chrono::steady_clock;
  struct block {
    std::vector<char> bytes;
    std::size_t length = 0;
  };

  // Under the lock, on the handing-in thread: queues the block and hashes
  // blocks itself while more than `limit` bytes wait.
  void queue(std::unique_lock<std::mutex>& lock, std::shared_ptr<block> next, std::size_t limit);
  void catch_up(std::unique_lock<std::mutex>& lock, std::size_t limit);
  // Under the lock: hashes the oldest waiting block on a copy of the digest,
  // and counts it unless another copy was done first.
  void hash_oldest(std::unique_lock<std::mutex>& lock);
  // Under the lock: a block nobody reads any more becomes a spare buffer.
  void let_go(std::shared_ptr<block>& used);
  // How long the thread may take over a block before it counts as starved.
  static clock_type::duration allowance(std::size_t length);
  void run();

  const std::size_t lag_limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks not yet in digest_, oldest first; the one at the front has the
  // number `counted_`.
  std::deque<std::shared_ptr<block>> waiting_;
  std::size_t waiting_bytes_ = 0;
  std::uint64_t counted_ = 0;
  // The number of the block someone is hashing, and since when; no one is
  // when it is not counted_.
  std::uint64_t claimed_ = UINT64_MAX;
  clock_type::time_point claimed_at_;
  // Everything before waiting_.front().
  md5_digest digest_;
  std::vector<std::vector<char>> spares_;
  // Filled by add until it holds a block.
  std::shared_ptr<block> open_;
  bool stopping_ = false;
  // Last: it runs on the members above.
  std::thread thread_;
};

// The two texts are the same digest in hexadecimal digits (compared
// without case); entity tags are read into digits first (entity_tag.h).
bool same_md5(const std::string& a, const std::string& b);

}  // namespace ov
