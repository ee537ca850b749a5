#pragma once

#include <cstddef>
#include <memory>
#include <string>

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

// Whether an entity tag is a plain MD5: 32 hexadecimal digits, nothing else.
bool is_md5_tag(const std::string& tag);

// The two tags name the same digest (hexadecimal digits compare without
// case).
bool same_md5(const std::string& a, const std::string& b);

}  // namespace ov
