#include "model/model/cache_names.h"

#include "model/media/media_types.h"
#include "services/openstack/etag.h"

namespace ov {

std::string cache_file_path(const std::string& cache_dir, const content_hash& hash, const std::string& name) {
  return cache_dir + "/" + openstack::format_md5(hash) + "." + file_extension(name);
}

}  // namespace ov
