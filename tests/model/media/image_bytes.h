#pragma once

// Images made by the tests themselves: through stb_image_write, and, for
// sizes too large to encode that way, PNG and GIF files written byte by byte.

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ov::test {

using bytes = std::vector<std::uint8_t>;
using pixel_source = std::function<std::uint8_t(int x, int y, int channel)>;

inline void append_written(void* context, void* data, int size) {
  auto* out = static_cast<bytes*>(context);
  out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

inline std::vector<std::uint8_t> pixels_of(int width, int height, int channels, const pixel_source& source) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < channels; ++c)
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] = source(x, y, c);
  return pixels;
}

inline bytes png_of(int width, int height, int channels, const pixel_source& source) {
  const auto pixels = pixels_of(width, height, channels, source);
  bytes out;
  stbi_write_png_to_func(append_written, &out, width, height, channels, pixels.data(), width * channels);
  return out;
}

inline bytes jpeg_of(int width, int height, int channels, const pixel_source& source) {
  const auto pixels = pixels_of(width, height, channels, source);
  bytes out;
  stbi_write_jpg_to_func(append_written, &out, width, height, channels, pixels.data(), 95);
  return out;
}

inline std::uint8_t gradient(int x, int y, int channel) {
  return static_cast<std::uint8_t>(x * 7 + y * 13 + channel * 50);
}

struct decoded {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;

  int at(int x, int y, int channel) const {
    return pixels[(static_cast<std::size_t>(y) * width + x) * channels + channel];
  }
};

inline std::optional<decoded> decode(const bytes& image) {
  decoded out;
  stbi_uc* pixels =
      stbi_load_from_memory(image.data(), static_cast<int>(image.size()), &out.width, &out.height, &out.channels, 0);
  if (!pixels) return std::nullopt;
  out.pixels.assign(pixels, pixels + static_cast<std::size_t>(out.width) * out.height * out.channels);
  stbi_image_free(pixels);
  return out;
}

inline bool is_png(const bytes& image) {
  static const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return image.size() > sizeof signature && std::equal(std::begin(signature), std::end(signature), image.begin());
}

// --- PNG by hand ---

inline std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
  static const auto table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

inline void put_be32(bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void put_chunk(bytes& out, const char* type, const bytes& data) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, crc32_of(typed.data(), typed.size()));
}

inline bytes png_start(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth = 8) {
  bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {depth, colour_type, 0, 0, 0});
  put_chunk(out, "IHDR", header);
  return out;
}

// Only the signature, the header and the end: no pixel data at all.
inline bytes png_header_only(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type) {
  bytes out = png_start(width, height, colour_type);
  put_chunk(out, "IEND", {});
  return out;
}

// Deflate's fixed codes, written the way the format packs them.
struct bit_writer {
  bytes out;
  std::uint32_t pending = 0;
  int count = 0;

  void bits(std::uint32_t value, int n) {  // least significant bit first
    for (int i = 0; i < n; ++i) {
      pending |= ((value >> i) & 1u) << count;
      if (++count == 8) {
        out.push_back(static_cast<std::uint8_t>(pending));
        pending = 0;
        count = 0;
      }
    }
  }
  void code(std::uint32_t value, int n) {  // most significant bit first
    for (int i = n - 1; i >= 0; --i) bits((value >> i) & 1u, 1);
  }
  void flush() {
    if (count) out.push_back(static_cast<std::uint8_t>(pending));
    pending = 0;
    count = 0;
  }
};

// A complete, valid PNG of the given size, colour type (0 grey, 2 RGB, 6
// RGBA) and bit depth (8 or 16), every byte 0. The zero rows compress to 13
// bits per 258 bytes, so even images of a gigabyte of pixels are a few
// megabytes of file.
inline bytes zero_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth = 8) {
  const std::uint64_t channels = colour_type == 6 ? 4 : colour_type == 2 ? 3 : 1;
  const std::uint64_t row = static_cast<std::uint64_t>(width) * channels * (depth / 8);
  const std::uint64_t raw = (row + 1) * height;  // a filter byte per row
  bit_writer deflate;
  deflate.out = {0x78, 0x01};
  deflate.bits(1, 1);     // the last block
  deflate.bits(1, 2);     // fixed codes
  deflate.code(0x30, 8);  // literal 0
  std::uint64_t left = raw - 1;
  for (; left >= 258; left -= 258) {
    deflate.code(0xc5, 8);  // length 258
    deflate.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) deflate.code(0x30, 8);
  deflate.code(0, 7);  // end of block
  deflate.flush();
  put_be32(deflate.out, static_cast<std::uint32_t>((raw % 65521) << 16 | 1));  // Adler-32 of zeros

  bytes out = png_start(width, height, colour_type, depth);
  put_chunk(out, "IDAT", deflate.out);
  put_chunk(out, "IEND", {});
  return out;
}

inline bytes zero_grey_png(std::uint32_t width, std::uint32_t height) { return zero_png(width, height, 0); }

// A GIF screen descriptor of the given size followed by the trailer.
inline bytes gif_header_only(std::uint16_t width, std::uint16_t height) {
  bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  out.insert(out.end(),
             {static_cast<std::uint8_t>(width & 0xff), static_cast<std::uint8_t>(width >> 8),
              static_cast<std::uint8_t>(height & 0xff), static_cast<std::uint8_t>(height >> 8), 0, 0, 0, ';'});
  return out;
}

// A PNG of any colour type and depth from its raw rows (each with its filter
// byte), stored without compression; `extra` chunks (PLTE, tRNS) go before
// the data.
inline bytes stored_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth,
                        const bytes& raw, const std::vector<std::pair<const char*, bytes>>& extra = {}) {
  bytes zlib = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(n & 0xff));
    zlib.push_back(static_cast<std::uint8_t>(n >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~n & 0xff));
    zlib.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xff));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_be32(zlib, b << 16 | a);
  bytes out = png_start(width, height, colour_type, depth);
  for (const auto& [type, data] : extra) put_chunk(out, type, data);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

// Raw rows of one byte per sample (depth 8), filter 0, from a pixel source.
inline bytes raw_rows(int width, int height, int samples, const pixel_source& source) {
  bytes raw;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < samples; ++c) raw.push_back(source(x, y, c));
  }
  return raw;
}

// A GIF of the given size whose pixels are the colours (x + y) % 4 of a
// four-colour table: every pixel a literal code of three bits, the code
// table cleared every two pixels so that it never grows.
inline bytes gif_of(std::uint16_t width, std::uint16_t height) {
  bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  out.insert(out.end(), {static_cast<std::uint8_t>(width & 0xff), static_cast<std::uint8_t>(width >> 8),
                         static_cast<std::uint8_t>(height & 0xff), static_cast<std::uint8_t>(height >> 8), 0x81, 0, 0});
  out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  out.insert(out.end(), {',', 0, 0, 0, 0, static_cast<std::uint8_t>(width & 0xff), static_cast<std::uint8_t>(width >> 8),
                         static_cast<std::uint8_t>(height & 0xff), static_cast<std::uint8_t>(height >> 8), 0, 2});
  bit_writer codes;
  int run = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (run++ % 2 == 0) codes.bits(4, 3);  // clear
      codes.bits(static_cast<std::uint32_t>((x + y) % 4), 3);
    }
  codes.bits(5, 3);  // end of information
  codes.flush();
  for (std::size_t at = 0; at < codes.out.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.out.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), codes.out.begin() + static_cast<std::ptrdiff_t>(at),
               codes.out.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  out.push_back(';');
  return out;
}

// --- JPEG through libjpeg ---

// A JPEG of 1 (grey), 3 (colour) or 4 (Adobe CMYK) components, baseline or
// progressive.
inline bytes libjpeg_of(int width, int height, int components, bool progressive, const pixel_source& source) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) row[static_cast<std::size_t>(x) * components + c] = source(x, y, c);
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&info, &line, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace ov::test
