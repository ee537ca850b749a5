#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ov {

// The image formats a thumbnail is made from (the image types of the media
// table that a maintained decoder of the system reads). Anything else,
// whatever its name says, is never handed to a decoder.
enum class image_format { none, png, jpeg, gif };

// The format that the file's first bytes announce.
image_format sniff_image_format(const std::uint8_t* data, std::size_t size);

// Memory the decoder of one image may hold at once: its own buffers and the
// pixels it delivers.
constexpr std::size_t image_decode_budget = 320u * 1024 * 1024;

// What the file's header declares: its size, and the channels of its pixels
// as delivered (grey 1, grey with alpha 2, colour 3, colour with alpha 4; a
// palette is delivered as colour, with alpha when it has a transparent entry;
// a GIF always with alpha).
struct image_header {
  int width = 0;
  int height = 0;
  int channels = 0;
};

// False when the bytes are not one of the formats above or the header cannot
// be read. Nothing of the declared size is allocated.
bool read_image_header(const std::uint8_t* data, std::size_t size, image_header& header);

struct decoded_pixels_deleter {
  void operator()(std::uint8_t* pixels) const;
};
using decoded_pixels = std::unique_ptr<std::uint8_t[], decoded_pixels_deleter>;

struct decoded_image {
  // As the file declares it.
  image_header header;
  // The size of the pixels delivered: the declared size, or less for a JPEG
  // decoded straight at a reduced scale.
  int width = 0;
  int height = 0;
  // Rows of width x channels bytes, tightly packed; null when the image
  // could not be decoded within the budget.
  decoded_pixels pixels;
};

// Decodes the first image of the file. Before a pixel is decoded, the memory
// the decode needs (the pixels delivered and the decoder's own buffers, as
// the header tells them) is weighed against `budget`; an image that would
// pass it fails at once. A JPEG is decoded at the smallest of the scales 1,
// 1/2, 1/4 and 1/8 that still covers `fit_width` x `fit_height` (0: the full
// size), which keeps a large photo small from the start.
decoded_image decode_image(const std::uint8_t* data, std::size_t size, std::size_t budget = image_decode_budget,
                           int fit_width = 0, int fit_height = 0);

}  // namespace ov
