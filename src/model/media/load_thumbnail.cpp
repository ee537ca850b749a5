#include "model/media/thumbnail.h"

#include <utility>

#include "model/media/thumbnail_queue.h"

namespace ov {

void load_thumbnail(const std::string& path, plat& platform, std::shared_ptr<thumbnail_queue> queue,
                    thumbnail_done done) {
  // A missing or unreadable file arrives as empty bytes, which make_thumbnail
  // answers with an empty thumbnail.
  platform.read_file(path, [queue = std::move(queue), done = std::move(done)](std::vector<std::uint8_t> bytes) {
    queue->post(std::move(bytes), done);
  });
}

}  // namespace ov
