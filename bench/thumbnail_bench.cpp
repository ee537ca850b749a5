// Figures of the thumbnail maker on the images a folder of photos holds, and
// of its refusal of images that only claim to be huge. Prints one figure per
// line: name, value, unit.
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/model/media/image_bytes.h"
#include "bench_support.h"
#include "model/media/thumbnail.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using clock_type = std::chrono::steady_clock;

void figure(const std::string& name, double value, const char* unit) {
  std::printf("%s %.6g %s\n", name.c_str(), value, unit);
}

// Smooth shading with some texture, closer to a photo than a flat colour.
std::vector<std::uint8_t> photo_pixels(int width, int height, int channels) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      for (int c = 0; c < channels; ++c) {
        const int base = c == 3 ? 255 : (x * 255 / width + y * 255 / height * (c + 1)) / (c + 2);
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(base + static_cast<int>(noise >> 28) - 8, 0, 255));
      }
    }
  }
  return pixels;
}

bytes jpeg_photo(int width, int height) {
  const auto pixels = photo_pixels(width, height, 3);
  bytes out;
  stbi_write_jpg_to_func(ov::test::append_written, &out, width, height, 3, pixels.data(), 90);
  return out;
}

bytes png_picture(int width, int height, int channels) {
  const auto pixels = photo_pixels(width, height, channels);
  bytes out;
  stbi_write_png_to_func(ov::test::append_written, &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

// A PNG signature and header declaring the size, with no pixel data.
bytes png_header(std::uint32_t width, std::uint32_t height) {
  bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});  // a zero CRC: refused either way
  return out;
}

// Median time of one thumbnail, in seconds, and the size of the last one.
std::pair<double, std::size_t> timed(const bytes& source, int rounds) {
  std::vector<double> times;
  std::size_t size = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = clock_type::now();
    ov::make_thumbnail(source, [&](bytes thumbnail) { size = thumbnail.size(); });
    times.push_back(std::chrono::duration<double>(clock_type::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], size};
}

}  // namespace

int main() {
  // A smoke run: smaller pictures, one round each.
  const auto rounds = [](int full) { return bench::sized(full, 1); };
  const int photo_width = bench::sized(4032, 640), photo_height = bench::sized(3024, 480);
  const std::string photo_name = "thumbnail_jpeg_" + std::to_string(photo_width) + "x" + std::to_string(photo_height);
  const bytes photo = jpeg_photo(photo_width, photo_height);
  const auto [photo_time, photo_thumb] = timed(photo, rounds(7));
  figure(photo_name + "_file", static_cast<double>(photo.size()) / 1e6, "MB");
  figure(photo_name + "_time", photo_time * 1e3, "ms");
  figure(photo_name + "_result", static_cast<double>(photo_thumb), "bytes");

  const int shot_width = bench::sized(1920, 320), shot_height = bench::sized(1080, 180);
  const std::string shot_name =
      "thumbnail_png_rgba_" + std::to_string(shot_width) + "x" + std::to_string(shot_height);
  const bytes screenshot = png_picture(shot_width, shot_height, 4);
  const auto [png_time, png_thumb] = timed(screenshot, rounds(7));
  figure(shot_name + "_time", png_time * 1e3, "ms");
  figure(shot_name + "_result", static_cast<double>(png_thumb), "bytes");

  const bytes icon = png_picture(256, 256, 4);
  figure("thumbnail_png_rgba_256x256_time", timed(icon, rounds(51)).first * 1e3, "ms");

  const auto [refused_time, refused_size] = timed(png_header(30000, 30000), rounds(1001));
  figure("thumbnail_refused_30000x30000_header_time", refused_time * 1e6, "us");
  figure("thumbnail_refused_30000x30000_header_result", static_cast<double>(refused_size), "bytes");

  // Files whose header declares tens of megapixels over next to no data,
  // beside the small picture they should cost no more than.
  namespace test = ov::test;
  const double icon_time = timed(icon, rounds(51)).first;
  const std::pair<const char*, bytes> hollow[] = {
      {"gif_screen_3143x14465_25_bytes", test::gif_screen(3143, 14465)},
      {"gif_image_3143x14465_without_data", test::gif_image_without_data(3143, 14465)},
      {"gif_pixel_on_3143x14465_screen", test::gif_on_screen(3143, 14465, {3142, 14464, 1, 1, false})},
      {"png_rgba_8000x8000_without_data", test::png_without_data(8000, 8000, 6)},
      {"jpeg_16384x3906_without_data", test::jpeg_without_data(16384, 3906, 3, false)},
      {"jpeg_progressive_16384x3906_without_data", test::jpeg_without_data(16384, 3906, 3, true)},
  };
  for (const auto& [name, file] : hollow) {
    const auto [time, size] = timed(file, rounds(51));
    figure(std::string("thumbnail_hollow_") + name + "_time", time * 1e6, "us");
    figure(std::string("thumbnail_hollow_") + name + "_per_png_256x256", time / icon_time, "ratio");
    figure(std::string("thumbnail_hollow_") + name + "_result", static_cast<double>(size), "bytes");
  }
  return 0;
}
