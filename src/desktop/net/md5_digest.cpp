#include "desktop/net/md5_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "services/text/hex_digit.h"

namespace ov {

md5_digest::md5_digest() : context_(EVP_MD_CTX_new()) {
  if (context_ && EVP_DigestInit_ex(context_, EVP_md5(), nullptr) != 1) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
  }
}

md5_digest::~md5_digest() { EVP_MD_CTX_free(context_); }

void md5_digest::add(const void* data, std::size_t size) {
  if (context_ && size > 0) EVP_DigestUpdate(context_, data, size);
}

std::string md5_digest::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // Without a context no digest can match a tag.
  if (!context_ || EVP_DigestFinal_ex(context_, digest, &length) != 1) return {};
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < length; ++i) {
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

std::unique_ptr<md5_digest> md5_digest::of_file_start(const std::string& path, long long length) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  auto digest = of_descriptor(fd, length);
  ::close(fd);
  return digest;
}

std::unique_ptr<md5_digest> md5_digest::of_descriptor(int fd, long long length, const std::function<bool()>& stop) {
  auto digest = std::make_unique<md5_digest>();
  std::vector<unsigned char> block(read_block);
  long long at = 0;
  while (at < length) {
    // Looked at between blocks, so that a read nobody waits for any more
    // ends within one of them.
    if (stop && stop()) return nullptr;
    const ssize_t got =
        ::pread(fd, block.data(), static_cast<std::size_t>(std::min<long long>(length - at, block.size())),
                static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return nullptr;
    digest->add(block.data(), static_cast<std::size_t>(got));
    at += got;
  }
  return digest;
}

void md5_digest::copy_from(const md5_digest& other) {
  if (!other.context_) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
    return;
  }
  if (!context_) context_ = EVP_MD_CTX_new();
  if (context_ && EVP_MD_CTX_copy_ex(context_, other.context_) != 1) {
    EVP_MD_CTX_free(context_);
    context_ = nullptr;
  }
}

void md5_digest::swap(md5_digest& other) noexcept { std::swap(context_, other.context_); }

md5_stream::md5_stream(std::size_t lag_limit) : lag_limit_(lag_limit) {}

md5_stream::md5_stream(const md5_digest& start, std::size_t lag_limit) : lag_limit_(lag_limit) {
  digest_.copy_from(start);
}

md5_stream::~md5_stream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void md5_stream::add(const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // The open block is this thread's alone until it is queued.
    if (!open_) {
      open_ = std::make_shared<block>();
      open_->bytes = spare_buffer();
    }
    const std::size_t taken = std::min(size, open_->bytes.size() - open_->length);
    std::memcpy(open_->bytes.data() + open_->length, bytes, taken);
    open_->length += taken;
    bytes += taken;
    size -= taken;
    if (open_->length == open_->bytes.size()) {
      std::unique_lock<std::mutex> lock(mutex_);
      queue(lock, std::move(open_), lag_limit_);
    }
  }
}

std::vector<char> md5_stream::hand_over(std::vector<char> buffer, std::size_t length) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // In order: what add gathered comes first.
    if (open_ && open_->length > 0) queue(lock, std::move(open_), lag_limit_);
    if (length > 0) {
      auto next = std::make_shared<block>();
      next->bytes = std::move(buffer);
      next->length = std::min(length, next->bytes.size());
      queue(lock, std::move(next), lag_limit_);
    }
  }
  return spare_buffer();
}

std::vector<char> md5_stream::spare_buffer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spares_.empty()) {
      std::vector<char> spare = std::move(spares_.back());
      spares_.pop_back();
      return spare;
    }
  }
  return std::vector<char>(block_size);
}

std::string md5_stream::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (open_ && open_->length > 0) {
    queue(lock, std::move(open_), 0);
  } else {
    catch_up(lock, 0);
  }
  return digest_.finish();
}

void md5_stream::queue(std::unique_lock<std::mutex>& lock, std::shared_ptr<block> next, std::size_t limit) {
  waiting_bytes_ += next->length;
  waiting_.push_back(std::move(next));
  // Started with the first block: a transfer still waiting for its turn
  // holds no thread.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
  catch_up(lock, limit);
}

void md5_stream::catch_up(std::unique_lock<std::mutex>& lock, std::size_t limit) {
  while (waiting_bytes_ > limit) {
    if (claimed_ != counted_) {
      hash_oldest(lock);
      continue;
    }
    // The thread is at the oldest block: it is given the time the block
    // takes, and past that the block is worked out here as well.
    const std::uint64_t at = counted_;
    const auto deadline = claimed_at_ + allowance(waiting_.front()->length);
    changed_.wait_until(lock, deadline, [this, at] { return counted_ != at; });
    if (counted_ == at) hash_oldest(lock);
  }
}

void md5_stream::hash_oldest(std::unique_lock<std::mutex>& lock) {
  std::shared_ptr<block> oldest = waiting_.front();
  const std::uint64_t number = counted_;
  if (claimed_ != number) {
    claimed_ = number;
    claimed_at_ = clock_type::now();
  }
  md5_digest mine;
  mine.copy_from(digest_);
  lock.unlock();
  mine.add(oldest->bytes.data(), oldest->length);
  lock.lock();
  if (counted_ == number) {
    digest_.swap(mine);
    waiting_.pop_front();
    waiting_bytes_ -= oldest->length;
    ++counted_;
    changed_.notify_all();
  }
  let_go(oldest);
}

void md5_stream::let_go(std::shared_ptr<block>& used) {
  // Every copy of a block's pointer is made and dropped under the lock, so
  // the count is exact: one left is this one.
  constexpr std::size_t most_spares = 4;
  if (used.use_count() == 1 && used->bytes.size() == block_size && spares_.size() < most_spares)
    spares_.push_back(std::move(used->bytes));
  used.reset();
}

md5_stream::clock_type::duration md5_stream::allowance(std::size_t length) {
  // A millisecond, and the block's bytes at 150 MB/s: well within what a
  // thread that runs at all achieves, so a thread that merely shares a
  // core is left to it.
  return std::chrono::microseconds(1000 + static_cast<long long>(length / 150));
}

void md5_stream::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || (!waiting_.empty() && claimed_ != counted_); });
    if (stopping_) return;
    hash_oldest(lock);
  }
}

bool same_md5(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (hex_digit_value(a[i]) < 0 || hex_digit_value(a[i]) != hex_digit_value(b[i])) return false;
  }
  return true;
}

}  // namespace ov
