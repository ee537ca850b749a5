#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct evp_md_ctx_st;

namespace ov {

// The MD5 of a download's bytes, which the object store gives as the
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

  // The digest of the file's first `length` bytes; nothing when the file
  // cannot be read that far.
  static std::unique_ptr<md5_digest> of_file_start(const std::string& path, long long length);

 private:
  evp_md_ctx_st* context_;
};

// The MD5 of a file that is being written, read back from it on a thread of
// its own as it grows: the digest then costs the writer nothing and covers
// what the file really holds, the part that was there before included.
class file_md5_follower {
 public:
  explicit file_md5_follower(std::string path);
  // Stops the thread.
  ~file_md5_follower();
  file_md5_follower(const file_md5_follower&) = delete;
  file_md5_follower& operator=(const file_md5_follower&) = delete;

  // The file holds at least `length` bytes now; they are hashed meanwhile.
  void grown_to(long long length);
  // Waits until the first `length` bytes are hashed: their 32 hexadecimal
  // digits, empty when the file could not be read that far.
  std::string finish(long long length);

 private:
  void run();

  const std::string path_;
  md5_digest digest_;
  std::mutex mutex_;
  std::condition_variable changed_;
  long long target_ = 0;
  long long hashed_ = 0;
  bool failed_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Whether an entity tag is a plain MD5: 32 hexadecimal digits, nothing else.
bool is_md5_tag(const std::string& tag);

// The two tags name the same digest (hexadecimal digits compare without
// case).
bool same_md5(const std::string& a, const std::string& b);

}  // namespace ov
