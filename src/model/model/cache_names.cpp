/*
 * Builds the paths of cached and opened copies as strings, without touching the disk.
 * cache_file_path puts the digits between the two parts from cache_copy_for_upload, so both
 * describe the same path.
 */
#include "model/model/cache_names.h"

#include "model/media/media_types.h"
#include "services/openstack/etag.h"

namespace ov {

std::string cache_file_path(const std::string& cache_dir, const content_hash& hash, const std::string& name) {
  const upload_copy around = cache_copy_for_upload(cache_dir, name);
  return around.prefix + openstack::format_md5(hash) + around.suffix;
}

upload_copy cache_copy_for_upload(const std::string& cache_dir, const std::string& name) {
  return {cache_dir + "/", "." + file_extension(name)};
}

std::string opened_file_path(const std::string& data_dir, std::int32_t file, const std::string& name) {
  // A slash or ".." could point outside the folder of this id, and "." is that folder itself.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos || file < 0) {
    return {};
  }
  return data_dir + "/" + opened_files_folder + "/" + std::to_string(file) + "/" + name;
}

}  // namespace ov
