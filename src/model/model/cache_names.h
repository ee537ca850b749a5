#pragma once

#include <cstdint>
#include <string>

#include "model/catalogue/records.h"
#include "services/platform/upload_copy.h"

namespace ov {

// Where the cached copy of a file lives: the cache directory, "/", the hash's
// 32 digits, ".", and the extension of the file's name with a-z upper-cased
// (nothing after the dot for a name without one). Files of equal content and
// extension share one copy, and the path is also the key of the download
// queue, so every operation on a cached copy builds it here.
std::string cache_file_path(const std::string& cache_dir, const content_hash& hash, const std::string& name);

// The same path with the hash's digits left for the uploader to fill in
// once it knows them: what cache_file_path gives for the upload's digest.
upload_copy cache_copy_for_upload(const std::string& cache_dir, const std::string& name);

// The folder below the data directory that holds the copies of opened
// files; sign-out clears it with the rest of the account's data.
constexpr const char* opened_files_folder = "opened";

// Where a cached file is copied to be opened by another program: under its
// own name, in a folder of its own per file id, so that two files of one
// name never share a copy and the program shows the file's name. Empty for
// a name that cannot be one file's name on a disk.
std::string opened_file_path(const std::string& data_dir, std::int32_t file, const std::string& name);

}  // namespace ov
