#include "desktop/net/sent_digest.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "desktop/net/upload_cache_copy.h"

namespace ov {

sent_digest::sent_digest(int fd, long long size, upload_cache_copy* copy) : fd_(fd), size_(size), copy_(copy) {}

bool sent_digest::stage_next_block() {
  // The block served so far goes to the digest, which gives back a buffer
  // to read the next one into.
  if (staged_length_ > 0) {
    staged_ = digest_->hand_over(std::move(staged_), static_cast<std::size_t>(staged_length_));
  } else if (staged_.empty()) {
    staged_ = digest_->spare_buffer();
  }
  staged_from_ += staged_length_;
  staged_length_ = 0;
  const long long length = std::min<long long>(size_ - staged_from_, static_cast<long long>(staged_.size()));
  long long filled = 0;
  while (filled < length) {
    const ssize_t got =
        ::pread(fd_, staged_.data() + filled, static_cast<std::size_t>(length - filled), staged_from_ + filled);
    if (got < 0 && errno == EINTR) continue;
    // A file that shrank since it was opened cannot fill the length that
    // was announced.
    if (got <= 0) return false;
    filled += got;
  }
  staged_length_ = length;
  if (copy_) copy_->write(staged_.data(), static_cast<std::size_t>(length), staged_from_);
  return true;
}

void sent_digest::go_astray() {
  astray_ = true;
  if (copy_) copy_->drop();
}

long long sent_digest::read(char* buffer, std::size_t want_bytes) {
  const long long want = std::min<long long>(static_cast<long long>(want_bytes), size_ - offset_);
  if (want <= 0) return 0;
  const long long staged_end = staged_from_ + staged_length_;
  if (!astray_ && offset_ == staged_end) {
    if (!stage_next_block()) return -1;
  } else if (astray_ || offset_ < staged_from_ || offset_ > staged_end) {
    // Out of order: served straight from the file, and neither digested nor
    // copied.
    go_astray();
    for (;;) {
      const ssize_t got = ::pread(fd_, buffer, static_cast<std::size_t>(want), offset_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return -1;
      offset_ += got;
      return got;
    }
  }
  const long long at = offset_ - staged_from_;
  const long long served = std::min<long long>(want, staged_length_ - at);
  std::memcpy(buffer, staged_.data() + at, static_cast<std::size_t>(served));
  offset_ += served;
  return served;
}

bool sent_digest::seek(long long offset) {
  if (offset < 0 || offset > size_) return false;
  offset_ = offset;
  if (offset != 0) {
    // Anywhere but the start, what is sent is no longer the file in order.
    go_astray();
    return true;
  }
  // Sent again from the start: the digest and the copy start again with it.
  digest_ = std::make_unique<md5_stream>();
  astray_ = false;
  staged_.clear();
  staged_from_ = 0;
  staged_length_ = 0;
  if (copy_) copy_->restart();
  return true;
}

bool sent_digest::whole() const {
  return !astray_ && digest_ && offset_ == size_ && staged_from_ + staged_length_ == size_;
}

std::string sent_digest::finish() {
  if (!whole()) return {};
  if (staged_length_ > 0) digest_->hand_over(std::move(staged_), static_cast<std::size_t>(staged_length_));
  staged_length_ = 0;
  std::string digits = digest_->finish();
  // Finished once: nothing more can be added.
  astray_ = true;
  return digits;
}

}  // namespace ov
