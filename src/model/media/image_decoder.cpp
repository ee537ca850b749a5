/*
 * Picks a codec by the leading bytes of the data and passes the header read or the decode on to
 * it. It also holds the allocation and size arithmetic the codecs share, where SIZE_MAX marks a
 * size that does not fit.
 */
#include "model/media/image_decoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model/media/image_codecs.h"

namespace ov {

namespace {

bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
  // The length is compared first, so memcmp never reads past data shorter than the signature.
  return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

namespace image_codecs {

std::uint8_t* allocate_pixels(std::size_t bytes) {
  // Refusing SIZE_MAX lets an overflowed checked_size result be passed straight in and come back
  // as null.
  return bytes == 0 || bytes == SIZE_MAX ? nullptr : static_cast<std::uint8_t*>(std::malloc(bytes));
}

std::size_t checked_size(std::size_t a, std::size_t b, std::size_t c) {
  // Products stop at SIZE_MAX - 1, which keeps SIZE_MAX free as the overflow mark. The mark
  // carries through chained calls, as a nonzero factor or as c, but a factor of zero gives just c.
  if (a != 0 && b > (SIZE_MAX - 1) / a) return SIZE_MAX;
  const std::size_t product = a * b;
  // The subtraction cannot wrap, because the product is at most SIZE_MAX - 1 here.
  return c > SIZE_MAX - 1 - product ? SIZE_MAX : product + c;
}

}  // namespace image_codecs

// Pairs with the malloc in allocate_pixels; the two must change together.
void decoded_pixels_deleter::operator()(std::uint8_t* pixels) const { std::free(pixels); }

image_format sniff_image_format(const std::uint8_t* data, std::size_t size) {
  if (starts_with(data, size, "\x89PNG\r\n\x1a\n", 8)) return image_format::png;
  if (starts_with(data, size, "\xff\xd8\xff", 3)) return image_format::jpeg;
  if (starts_with(data, size, "GIF87a", 6) || starts_with(data, size, "GIF89a", 6)) return image_format::gif;
  return image_format::none;
}

bool read_image_header(const std::uint8_t* data, std::size_t size, image_header& header) {
  switch (sniff_image_format(data, size)) {
    case image_format::png:
      return image_codecs::png_header(data, size, header);
    case image_format::jpeg:
      return image_codecs::jpeg_header(data, size, header);
    case image_format::gif:
      return image_codecs::gif_header(data, size, header);
    case image_format::none:
      break;
  }
  return false;
}

decoded_image decode_image(const std::uint8_t* data, std::size_t size, std::size_t budget, int fit_width,
                           int fit_height) {
  const image_codecs::decode_request request{data, size, budget, fit_width, fit_height};
  switch (sniff_image_format(data, size)) {
    case image_format::png:
      return image_codecs::png_decode(request);
    case image_format::jpeg:
      return image_codecs::jpeg_decode(request);
    case image_format::gif:
      return image_codecs::gif_decode(request);
    case image_format::none:
      break;
  }
  // An unrecognised format gives the same result as a failed decode: null pixels and zero sizes.
  return {};
}

}  // namespace ov
