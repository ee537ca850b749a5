#include "model/catalogue/content_index.h"
#include "services/text/percent_encode.h"

namespace ov {

std::string content_index::folder_path(std::int32_t folder) const {
  std::string path;
  for (const std::int32_t f : ancestors(folder)) {
    if (!path.empty()) path += '/';
    path += folder_name_pool.at(folder_name_ids.get(f));
  }
  return path;
}

std::string content_index::file_path(std::int32_t file) const {
  if (!is_file(file)) return std::string();
  const std::int32_t folder = file_folder_ids.get(file);
  std::string path = folder == 0 ? std::string() : folder_path(folder) + '/';
  path += file_name_pool.at(file_name_ids.get(file));
  return path;
}

// Object names go into request URLs and into "X-Copy-From", both of which the
// object store percent-decodes: a raw "#", "?" or "%" in a name would address
// another object. No name holds a "/", so only the separators stay as they are.
std::string content_index::folder_object_path(std::int32_t folder) const {
  return percent_encode_path(folder_path(folder));
}

std::string content_index::file_object_path(std::int32_t file) const { return percent_encode_path(file_path(file)); }

}  // namespace ov
