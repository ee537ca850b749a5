#pragma once

#include <string>

#include "model/catalogue/records.h"

namespace ov {

// Where the cached copy of a file lives: the cache directory, "/", the hash's
// 32 digits, ".", and the extension of the file's name with a-z upper-cased
// (nothing after the dot for a name without one). Files of equal content and
// extension share one copy, and the path is also the key of the download
// queue, so every operation on a cached copy builds it here.
std::string cache_file_path(const std::string& cache_dir, const content_hash& hash, const std::string& name);

}  // namespace ov
