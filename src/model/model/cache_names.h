#pragma once

#include <string>

#include "model/catalogue/records.h"

namespace ov {

// A word as 16 lowercase hex digits, most significant first.
std::string to_hex16(unsigned long long word);

// The 32 digits of a content hash as the object store lists them, in lower
// case: the second word, then the first.
std::string md5_to_hex(const content_hash& hash);

// Where the cached copy of a file lives: the cache directory, "/", the hash's
// 32 digits, ".", and the extension of the file's name with a-z upper-cased
// (nothing after the dot for a name without one). Files of equal content and
// extension share one copy, and the path is also the key of the download
// queue, so every operation on a cached copy builds it here.
std::string cache_file_path(const std::string& cache_dir, const content_hash& hash, const std::string& name);

}  // namespace ov
