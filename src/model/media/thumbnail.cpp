#include "model/media/thumbnail.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

namespace ov {
namespace {

struct stbi_deleter {
  void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};
using decoded_pixels = std::unique_ptr<stbi_uc, stbi_deleter>;

bool within_bounds(int width, int height) {
  return width > 0 && height > 0 && width <= thumbnail_max_source_side && height <= thumbnail_max_source_side &&
         static_cast<long long>(width) * height <= thumbnail_max_source_pixels;
}

// A side scaled with the longer side going to thumbnail_side, rounded half
// away from zero. A very thin image would round its short side to nothing;
// it keeps one pixel instead.
int scaled_side(int side, int longer) {
  const double exact = static_cast<double>(side) * thumbnail_side / longer;
  return std::max(1, static_cast<int>(std::round(exact)));
}

std::pair<int, int> thumbnail_size(int width, int height) {
  if (width < height) return {scaled_side(width, height), thumbnail_side};
  if (width > height) return {thumbnail_side, scaled_side(height, width)};
  return {thumbnail_side, thumbnail_side};
}

void append_to(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* first = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), first, first + size);
}

std::vector<std::uint8_t> thumbnail_of(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(bytes.size());

  // Only the header is read here; nothing of the declared size is allocated.
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) return {};
  if (!within_bounds(width, height)) return {};

  decoded_pixels source(stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 0));
  if (!source || !within_bounds(width, height) || channels < 1 || channels > 4) return {};

  const auto [out_width, out_height] = thumbnail_size(width, height);
  std::vector<unsigned char> scaled(static_cast<std::size_t>(out_width) * out_height * channels);
  if (!stbir_resize_uint8(source.get(), width, height, width * channels, scaled.data(), out_width, out_height,
                          out_width * channels, channels)) {
    return {};
  }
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
