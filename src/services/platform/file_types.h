#pragma once

#include <cstdint>

namespace ov {

// Stored per file in the catalogue and carried as a 4-byte code.
enum class FileState : std::int32_t {
  remote = 0,
  downloading = 1,
  uploading = 2,
  reserved = 3,
  cached = 4,
  deleting = 5,
  removed = 6,
};

// The kind of a file by its extension.
enum class FileType : std::int32_t {
  image = 0,
  text = 1,
  video = 2,
  other = 3,
};

}  // namespace ov
