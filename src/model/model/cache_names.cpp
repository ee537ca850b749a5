#include "model/model/cache_names.h"

#include "model/media/media_types.h"

namespace ov {

std::string to_hex16(unsigned long long word) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[word & 0xf];
    word >>= 4;
  }
  return out;
}

std::string md5_to_hex(const content_hash& hash) { return to_hex16(hash.second) + to_hex16(hash.first); }

std::string cache_file_path(const std::string& cache_dir, const content_hash& hash, const std::string& name) {
  return cache_dir + "/" + md5_to_hex(hash) + "." + file_extension(name);
}

}  // namespace ov
