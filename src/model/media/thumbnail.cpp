/*
 * Turns the bytes of an image file into a small PNG. The header is read and checked against the
 * limits first; only then are the pixels decoded, resized and encoded. A step that fails ends the
 * work with empty bytes, which still reach the callback. Buffers are sized from the header read
 * first, so the decoded image has to agree with it.
 */
#include "model/media/thumbnail.h"

#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "model/media/image_decoder.h"

namespace ov {
namespace {

bool within_bounds(int width, int height) {
  // Both limits count: a 16384 x 16384 image passes on each side, but its 268435456 pixels are
  // more than the 64000000 allowed.
  return width > 0 && height > 0 && width <= thumbnail_max_source_side && height <= thumbnail_max_source_side &&
         static_cast<long long>(width) * height <= thumbnail_max_source_pixels;
}

// A side scaled with the longer side going to thumbnail_side, rounded half
// away from zero. A very thin image would round its short side to nothing;
// it keeps one pixel instead.
int scaled_side(int side, int longer) {
  // For 4000 x 3000 the short side is 3000 * 24 / 4000 = 18. For 5000 x 100 it is 0.48, which
  // rounds to 0 and is raised to 1.
  const double exact = static_cast<double>(side) * thumbnail_side / longer;
  return std::max(1, static_cast<int>(std::round(exact)));
}

std::pair<int, int> thumbnail_size(int width, int height) {
  if (width < height) return {scaled_side(width, height), thumbnail_side};
  if (width > height) return {thumbnail_side, scaled_side(height, width)};
  return {thumbnail_side, thumbnail_side};
}

// The PNG writer hands its output to this callback; appending keeps the bytes whole however many
// calls it makes.
void append_to(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* first = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), first, first + size);
}

std::vector<std::uint8_t> thumbnail_of(const std::vector<std::uint8_t>& bytes) {
  image_header declared;
  if (!read_image_header(bytes.data(), bytes.size(), declared)) return {};
  if (!within_bounds(declared.width, declared.height)) return {};
  const int channels = declared.channels;
  if (channels < 1 || channels > 4) return {};

  const auto [out_width, out_height] = thumbnail_size(declared.width, declared.height);
  // decoded.width and decoded.height are the sides of the pixel buffer and may differ from the
  // file's own, which stay in decoded.header. The resize below must therefore use the former.
  decoded_image decoded = decode_image(bytes.data(), bytes.size(), image_decode_budget, out_width, out_height);
  decoded_pixels source = std::move(decoded.pixels);
  // The pixels must be those of the header that was weighed.
  if (!source || decoded.header.width != declared.width || decoded.header.height != declared.height ||
      decoded.header.channels != channels || decoded.width < 1 || decoded.height < 1) {
    return {};
  }

  std::vector<unsigned char> scaled(static_cast<std::size_t>(out_width) * out_height * channels);
  if (!stbir_resize_uint8(source.get(), decoded.width, decoded.height, decoded.width * channels, scaled.data(),
                          out_width, out_height, out_width * channels, channels)) {
    return {};
  }
  // Encoding needs only the scaled pixels, so the far larger source is freed first.
  source.reset();

  std::vector<std::uint8_t> png;
  if (!stbi_write_png_to_func(append_to, &png, out_width, out_height, channels, scaled.data(), out_width * channels)) {
    return {};
  }
  return png;
}

}  // namespace

void make_thumbnail(const std::vector<std::uint8_t>& bytes, thumbnail_done done) { done(thumbnail_of(bytes)); }

}  // namespace ov
