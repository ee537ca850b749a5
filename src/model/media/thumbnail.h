#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/platform/plat.h"

namespace ov {

// The thumbnails shown in the folder views and kept in the catalogue: PNG
// bytes whose longer side is thumbnail_side pixels and whose channel count is
// the source image's. Empty bytes mean that there is no thumbnail.
constexpr int thumbnail_side = 24;

// The bytes come from the account's files, so an image header may declare any
// size at all; images beyond these bounds are refused before a pixel is
// decoded, since decoding them would take gigabytes for a 24-pixel result.
constexpr int thumbnail_max_source_side = 16384;
constexpr long long thumbnail_max_source_pixels = 64'000'000;
// A file is read whole to be decoded; a larger "photo" gets no thumbnail.
constexpr unsigned long long thumbnail_max_file_bytes = 64ull * 1024 * 1024;

using thumbnail_done = std::function<void(std::vector<std::uint8_t>)>;

class thumbnail_queue;

// Decodes, scales and re-encodes on the calling thread, then calls `done`
// exactly once, with empty bytes for anything that is not a usable image.
// Touches nothing shared.
void make_thumbnail(const std::vector<std::uint8_t>& bytes, thumbnail_done done);

// Reads the local file through the platform and makes its thumbnail on the
// queue's thread, never on the thread that read the file (the I/O thread of
// the desktop layer, which the state files and the credentials need);
// `done` runs on the queue's thread, exactly once, and must hand the result
// on itself. The caller checks the file's size first.
void load_thumbnail(const std::string& path, plat& platform, std::shared_ptr<thumbnail_queue> queue,
                    thumbnail_done done);

}  // namespace ov
