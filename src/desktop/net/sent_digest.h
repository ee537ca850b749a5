#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "desktop/net/md5_digest.h"

namespace ov {

class upload_cache_copy;

// The bytes an upload sends and their MD5. The file is read once, a block at
// a time, in order: each block is served to the transport, written into the
// copy and digested, so the three are the same bytes. A read out of order
// (the transport seeking elsewhere than the start) is served straight from
// the file, and then neither the digest nor the copy names what was sent.
class sent_digest {
 public:
  // `fd` is the open file, `size` bytes long; the copy, when there is one,
  // outlives this.
  sent_digest(int fd, long long size, upload_cache_copy* copy);

  // Serves up to `want` bytes from where the transport is; 0 at the end, -1
  // when the file ends before its size.
  long long read(char* buffer, std::size_t want);
  // Goes on from `offset`; false when it lies outside the file. From the
  // start, the digest and the copy start again with it.
  bool seek(long long offset);

  // Whether every byte went out once, in order, and the transport is at the
  // end.
  bool whole() const;
  // Once whole: the MD5 of the bytes sent, 32 lowercase hexadecimal digits;
  // empty otherwise.
  std::string finish();

 private:
  // Hands the block served so far to the digest and reads the next one;
  // false when the file ends early.
  bool stage_next_block();
  void go_astray();

  int fd_;
  long long size_;
  upload_cache_copy* copy_;
  long long offset_ = 0;
  // The block the transport is served from: the file's bytes from
  // `staged_from_` on.
  std::vector<char> staged_;
  long long staged_from_ = 0;
  long long staged_length_ = 0;
  std::unique_ptr<md5_stream> digest_ = std::make_unique<md5_stream>();
  bool astray_ = false;
};

}  // namespace ov
