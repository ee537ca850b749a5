// Writes seed images into the directory given: PNGs of every colour type,
// JPEGs baseline and progressive in grey, colour and CMYK, GIFs, files whose
// header declares much over no data, and cuts of them all.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../media/image_bytes.h"
#include "seed_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  using namespace ov::test;
  const std::string dir = argv[1];
  const auto indexes = [](int x, int y, int) { return static_cast<std::uint8_t>((x + y) % 3); };
  const bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  std::vector<std::pair<std::string, bytes>> seeds = {
      {"grey.png", png_of(9, 5, 1, gradient)},
      {"grey-alpha.png", png_of(9, 5, 2, gradient)},
      {"colour.png", png_of(9, 5, 3, gradient)},
      {"colour-alpha.png", png_of(9, 5, 4, gradient)},
      {"grey-16.png", zero_png(9, 5, 0, 16)},
      {"grey-transparent.png", stored_png(9, 5, 0, 8, raw_rows(9, 5, 1, gradient), {{"tRNS", {0, 7}}})},
      {"palette.png", stored_png(9, 5, 3, 8, raw_rows(9, 5, 1, indexes), {{"PLTE", palette}, {"tRNS", {255, 0}}})},
      {"grey.jpg", libjpeg_of(17, 9, 1, false, gradient)},
      {"colour.jpg", libjpeg_of(17, 9, 3, false, gradient)},
      {"progressive.jpg", libjpeg_of(33, 17, 3, true, gradient)},
      {"cmyk.jpg", libjpeg_of(17, 9, 4, false, gradient)},
      {"stb.jpg", jpeg_of(16, 16, 3, gradient)},
      {"picture.gif", gif_of(12, 7)},
      {"interlaced-on-screen.gif", gif_on_screen(20, 17, {3, 2, 11, 13, true})},
      {"text.png", stored_png(9, 5, 2, 8, raw_rows(9, 5, 3, gradient), {compressed_text(5000)})},
      // Headers that declare tens of megapixels over next to no data.
      {"screen-only.gif", gif_screen(3143, 14465)},
      {"image-without-data.gif", gif_image_without_data(3143, 14465)},
      {"pixel-in-corner.gif", gif_on_screen(3143, 14465, {3142, 14464, 1, 1, false})},
      {"without-data.png", png_without_data(8000, 8000, 6)},
      {"without-data.jpg", jpeg_without_data(16384, 3906, 3, false)},
      {"progressive-without-data.jpg", jpeg_without_data(16384, 3906, 3, true)},
  };
  bool ok = true;
  for (const auto& [name, data] : seeds) {
    ok = write_seed(dir, name, data) && ok;
    ok = write_seed(dir, "cut-" + name, bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2))) && ok;
  }
  return ok ? 0 : 1;
}
