#pragma once

#include <cstddef>
#include <string>

#include "desktop/os/file_jobs.h"
#include "services/platform/upload_copy.h"

namespace ov {

// The copy an upload leaves of the bytes it sent (upload_copy.h): written
// block by block beside its final place while the upload goes, and given
// its name (the digest of those bytes) only once the store is known to hold
// exactly them. A copy that cannot be written is dropped, and the upload
// goes on without one; one never placed leaves nothing behind.
class upload_cache_copy {
 public:
  upload_cache_copy() = default;
  ~upload_cache_copy() { drop(); }
  upload_cache_copy(const upload_cache_copy&) = delete;
  upload_cache_copy& operator=(const upload_cache_copy&) = delete;

  // Opens the file beside where the copy goes (making the cache folder when
  // it has gone missing); nothing for an empty prefix.
  void open(const upload_copy& where);
  bool writing() const { return static_cast<bool>(fd_); }

  // The block of the file that starts at `offset`.
  void write(const char* bytes, std::size_t size, long long offset);
  // Empties it, for bytes sent again from the start.
  void restart();
  // Gives the finished copy its name, made of `sent`; false when it cannot
  // be (then it is dropped).
  bool place(const std::string& sent);
  void drop();

 private:
  upload_copy where_;
  unique_fd fd_;
  std::string partial_;
};

}  // namespace ov
