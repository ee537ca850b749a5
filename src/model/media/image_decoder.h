#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ov {

// The image formats a thumbnail is made from. Anything else, whatever its
// name says, is never handed to a decoder.
enum class image_format { none, png, jpeg, gif, bmp };

// The format that the file's first bytes announce.
image_format sniff_image_format(const std::uint8_t* data, std::size_t size);

// Memory the decoder of one image may hold at once: its own buffers and the
// pixels it delivers.
constexpr std::size_t image_decode_budget = 320u * 1024 * 1024;

struct image_header {
  int width = 0;
  int height = 0;
  int channels = 0;
};

// The size and channels that the image's header declares; false when the
// bytes are not one of the formats above or the header cannot be read.
// Nothing of the declared size is allocated.
bool read_image_header(const std::uint8_t* data, std::size_t size, image_header& header);

struct decoded_pixels_deleter {
  void operator()(std::uint8_t* pixels) const;
};
using decoded_pixels = std::unique_ptr<std::uint8_t[], decoded_pixels_deleter>;

struct decoded_image {
  image_header header;
  // Rows of width x channels bytes, tightly packed; null when the image
  // could not be decoded within the budget. Released on the thread that
  // decoded it.
  decoded_pixels pixels;
};

// Decodes one image with the channel count stored in it. The decoder is
// refused every allocation that would take it past `budget` bytes, which
// makes the decode fail rather than the process run out of memory.
decoded_image decode_image(const std::uint8_t* data, std::size_t size, std::size_t budget = image_decode_budget);

}  // namespace ov
