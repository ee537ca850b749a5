#include "desktop/net/md5_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
  auto digest = std::make_unique<md5_digest>();
  std::vector<unsigned char> block(1 << 20);
  long long left = length;
  while (left > 0) {
    const ssize_t got = ::read(fd, block.data(), static_cast<std::size_t>(std::min<long long>(left, block.size())));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      return nullptr;
    }
    digest->add(block.data(), static_cast<std::size_t>(got));
    left -= got;
  }
  ::close(fd);
  return digest;
}

file_md5_follower::file_md5_follower(std::string path) : path_(std::move(path)) {}

file_md5_follower::~file_md5_follower() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void file_md5_follower::grown_to(long long length) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (length <= target_) return;
    target_ = length;
  }
  // Started with the first bytes: a transfer still waiting for its turn
  // holds no thread.
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  changed_.notify_all();
}

std::string file_md5_follower::finish(long long length) {
  grown_to(length);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this, length] { return failed_ || (hashed_ == target_ && hashed_ >= length); });
  if (failed_ || hashed_ != length) return {};
  return digest_.finish();
}

void file_md5_follower::run() {
  const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    long long from = 0, to = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return hashed_ < target_ || stopping_; });
      if (stopping_ || failed_) break;
      from = hashed_;
      to = target_;
      if (fd < 0) {
        failed_ = true;
        changed_.notify_all();
        break;
      }
    }
    bool ok = true;
    // Read back in blocks: the writer's own buffers are never shared.
    while (from < to && !stopping_.load()) {
      const auto want = static_cast<std::size_t>(std::min<long long>(to - from, static_cast<long long>(block.size())));
      const ssize_t got = ::pread(fd, block.data(), want, from);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = false;
        break;
      }
      digest_.add(block.data(), static_cast<std::size_t>(got));
      from += got;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    hashed_ = from;
    if (!ok) failed_ = true;
    changed_.notify_all();
    if (!ok) break;
  }
  if (fd >= 0) ::close(fd);
}

bool is_md5_tag(const std::string& tag) {
  if (tag.size() != 32) return false;
  for (const char c : tag) {
    if (hex_digit_value(c) < 0) return false;
  }
  return true;
}

bool same_md5(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (hex_digit_value(a[i]) < 0 || hex_digit_value(a[i]) != hex_digit_value(b[i])) return false;
  }
  return true;
}

}  // namespace ov
