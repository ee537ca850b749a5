#pragma once

// The decoders behind decode_image, one per format, each over a maintained
// library of the system (libjpeg-turbo, libpng, giflib). Each reads only the
// bytes it is given, never allocates more than the budget allows for what
// the header declares, and reports every fault of the data as a failure.

#include <cstddef>
#include <cstdint>

#include "model/media/image_decoder.h"

namespace ov::image_codecs {

struct decode_request {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t budget = 0;
  int fit_width = 0;
  int fit_height = 0;
};

// A decode that has taken its pixels; what the decoders allocate them with.
std::uint8_t* allocate_pixels(std::size_t bytes);

bool jpeg_header(const std::uint8_t* data, std::size_t size, image_header& header);
decoded_image jpeg_decode(const decode_request& request);

bool png_header(const std::uint8_t* data, std::size_t size, image_header& header);
decoded_image png_decode(const decode_request& request);

bool gif_header(const std::uint8_t* data, std::size_t size, image_header& header);
decoded_image gif_decode(const decode_request& request);

// a x b + c without wrapping; SIZE_MAX when it would.
std::size_t checked_size(std::size_t a, std::size_t b, std::size_t c = 0);

}  // namespace ov::image_codecs
