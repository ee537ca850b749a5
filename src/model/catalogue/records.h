#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "services/platform/file_types.h"

namespace ov {

// An object's MD5 as two words: `second` holds the value of the first 16 hex
// digits, `first` that of the last 16. (0, 0) means no hash is known.
using content_hash = std::pair<unsigned long long, unsigned long long>;

// One file of the catalogue, copied out for a view or an operation.
struct file_record {
  std::int32_t id = -1;
  std::string name;
  std::uint64_t size = 0;
  content_hash hash{0, 0};
  std::int32_t percent = 0;
  FileState state = FileState::remote;
  std::vector<std::uint8_t> thumbnail;
};

// The live child folders of one folder, sorted by name.
struct DirectoriesDetail {
  std::vector<std::int32_t> folder_ids;
  std::vector<std::int32_t> name_ids;
};

// The files of one folder that a view shows, sorted by name; every vector has
// one entry per file, at the same position.
struct FilesDetail {
  std::vector<std::int32_t> file_ids;
  std::vector<std::int32_t> name_ids;
  std::vector<std::uint64_t> sizes;
  std::vector<std::int32_t> percents;
  std::vector<FileState> states;
  std::vector<std::vector<std::uint8_t>> thumbnails;
};

// What a walk over a selection found: the files, and the folders whose views
// show them. Both ascending, each id once.
struct collected_files {
  std::vector<std::int32_t> files;
  std::vector<std::int32_t> folders;
};

// The folder a rename moves into, the (old file, new file) pairs to move,
// and the (old folder, new folder) pairs of the folder and every live
// sub-folder, parents first, whose markers move once they are empty.
struct folder_rename_plan {
  std::int32_t target = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;
  std::vector<std::pair<std::int32_t, std::int32_t>> folders;
};

}  // namespace ov
