// Feeds arbitrary bytes to the thumbnail maker, as a file downloaded from the
// account would reach it: the header read, the budget, the decoders of the
// system's image libraries, the scaling and the PNG writer. Besides the
// sanitizers' own checks: the callback runs exactly once, and what comes out
// is a PNG or nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/media/image_decoder.h"
#include "model/media/thumbnail.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  int calls = 0;
  std::vector<std::uint8_t> made;
  ov::make_thumbnail(bytes, [&](std::vector<std::uint8_t> png) {
    ++calls;
    made = std::move(png);
  });
  require(calls == 1);
  require(made.empty() || (made.size() > 8 && std::memcmp(made.data(), "\x89PNG\r\n\x1a\n", 8) == 0));

  // The decoder on its own, at full size and under a small budget, where the
  // thumbnail maker's bounds do not shield it.
  ov::image_header header;
  if (ov::read_image_header(bytes.data(), bytes.size(), header)) {
    require(header.width > 0 && header.height > 0 && header.channels >= 1 && header.channels <= 4);
    const ov::decoded_image image = ov::decode_image(bytes.data(), bytes.size(), 8u * 1024 * 1024);
    if (image.pixels) {
      require(image.header.channels == header.channels);
      // Every byte of the pixels is there to be read.
      const std::size_t n = static_cast<std::size_t>(image.width) * image.height * image.header.channels;
      unsigned sum = 0;
      for (std::size_t i = 0; i < n; i += 997) sum += image.pixels[i];
      sum += image.pixels[n - 1];
      require(sum < 0xffffffffu);
    }
  }
  return 0;
}
