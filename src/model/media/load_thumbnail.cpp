#include "model/media/thumbnail.h"

#include <utility>

namespace ov {

void load_thumbnail(const std::string& path, plat& platform, thumbnail_done done) {
  // A missing or unreadable file arrives as empty bytes, which make_thumbnail
  // answers with an empty thumbnail.
  platform.read_file(path, [done = std::move(done)](std::vector<std::uint8_t> bytes) { make_thumbnail(bytes, done); });
}

}  // namespace ov
