#pragma once

// Images made by the tests themselves: through stb_image_write, and, for
// sizes too large to encode that way or files that only declare a size, PNG,
// GIF and JPEG files written byte by byte.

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
// A zlib stream of `count` copies of a byte below 144, in deflate's fixed
// codes.
inline bytes zlib_of_repeated(std::uint8_t value, std::uint64_t count) {
  bit_writer deflate;
  deflate.out = {0x78, 0x01};
  deflate.bits(1, 1);             // the last block
  deflate.bits(1, 2);             // fixed codes
  deflate.code(0x30 + value, 8);  // the literal
  std::uint64_t left = count - 1;
  for (; left >= 258; left -= 258) {
    deflate.code(0xc5, 8);  // length 258
    deflate.code(0, 5);     // distance 1
  }
  for (; left > 0; --left) deflate.code(0x30 + value, 8);
  deflate.code(0, 7);  // end of block
  deflate.flush();
  // Adler-32 of n copies of v: a = 1 + n v, b = n + v n (n + 1) / 2.
  const std::uint64_t m = 65521;
  const std::uint64_t triangle = count % 2 == 0 ? (count / 2 % m) * ((count + 1) % m) % m
                                                : (count % m) * ((count + 1) / 2 % m) % m;
  const std::uint64_t a = (1 + count % m * value) % m;
  const std::uint64_t b = (count % m + value * triangle) % m;
  put_be32(deflate.out, static_cast<std::uint32_t>(b << 16 | a));
  return deflate.out;
}

// A zlib stream of `count` zero bytes at the greatest ratio deflate has: one
// block of its own codes in which a match of 258 bytes takes two bits.
inline bytes densest_zlib_of_zeros(std::uint64_t count) {
  bit_writer deflate;
  deflate.out = {0x78, 0x01};
  deflate.bits(1, 1);   // the last block
  deflate.bits(2, 2);   // codes of its own
  deflate.bits(29, 5);  // 286 literal and length codes
  deflate.bits(0, 5);   // one distance code
  deflate.bits(14, 4);  // 18 code length codes, in their order:
  // 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1; only 18 (1 bit), 2 and 1 (2
  // bits) are used.
  for (int length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2}) deflate.bits(length, 3);
  // Code lengths: literal 0 two bits, 1 to 255 none, the end two bits, lengths
  // 257 to 284 none, 285 (258 bytes) one bit, and distance 1 one bit.
  const auto length_code = [&](int length) { deflate.code(length == 2 ? 3 : 2, 2); };  // 2 is 11, 1 is 10
  const auto zeros = [&](int n) {
    deflate.code(0, 1);  // 18: a run of 11 to 138 zeros
    deflate.bits(n - 11, 7);
  };
  length_code(2);
  zeros(138);
  zeros(117);
  length_code(2);
  zeros(28);
  length_code(1);
  length_code(1);
  // Codes: 285 is 0, literal 0 is 10, the end is 11; distance 1 is 0.
  deflate.code(2, 2);
  std::uint64_t left = count - 1;
  for (; left >= 258; left -= 258) deflate.code(0, 2);
  for (; left > 0; --left) deflate.code(2, 2);
  deflate.code(3, 2);
  deflate.flush();
  put_be32(deflate.out, static_cast<std::uint32_t>((count % 65521) << 16 | 1));  // Adler-32 of zeros
  return deflate.out;
}

inline bytes zero_png(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type, std::uint8_t depth = 8) {
  const std::uint64_t channels = colour_type == 6 ? 4 : colour_type == 2 ? 3 : 1;
  const std::uint64_t row = static_cast<std::uint64_t>(width) * channels * (depth / 8);
  const std::uint64_t raw = (row + 1) * height;  // a filter byte per row
  bytes out = png_start(width, height, colour_type, depth);
  put_chunk(out, "IDAT", zlib_of_repeated(0, raw));
  put_chunk(out, "IEND", {});
  return out;
}

inline bytes zero_grey_png(std::uint32_t width, std::uint32_t height) { return zero_png(width, height, 0); }

// The signature, the header and an image chunk that holds nothing: the file
// ends before the pixels' data begins.
inline bytes png_without_data(std::uint32_t width, std::uint32_t height, std::uint8_t colour_type) {
  bytes out = png_start(width, height, colour_type);
  put_chunk(out, "IDAT", {});
  put_chunk(out, "IEND", {});
  return out;
}

// A compressed text chunk of `count` letters a.
inline std::pair<const char*, bytes> compressed_text(std::uint64_t count) {
  const std::string keyword = "Comment";
  bytes data(keyword.begin(), keyword.end());
  data.insert(data.end(), {0, 0});  // the keyword's end, deflate
  const bytes text = zlib_of_repeated('a', count);
  data.insert(data.end(), text.begin(), text.end());
  return {"zTXt", data};
}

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

inline void put_le16(bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The signature and a screen of the given size with a table of four colours,
// and nothing else: 25 bytes.
inline bytes gif_screen(std::uint16_t width, std::uint16_t height) {
  bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  put_le16(out, width);
  put_le16(out, height);
  out.insert(out.end(), {0x81, 0, 0});
  out.insert(out.end(), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255});
  return out;
}

// Where the one image of a GIF lies on its screen, and whether its rows are
// stored interlaced.
struct gif_frame {
  std::uint16_t left = 0;
  std::uint16_t top = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool interlaced = false;
};

inline bytes gif_image_record(const gif_frame& frame) {
  bytes out = {','};
  for (std::uint16_t value : {frame.left, frame.top, frame.width, frame.height}) put_le16(out, value);
  out.push_back(frame.interlaced ? 0x40 : 0);
  return out;
}

// The screen and the record of one image, whose data ends at once: the code
// size, an empty block and the trailer.
inline bytes gif_image_without_data(std::uint16_t width, std::uint16_t height) {
  bytes out = gif_screen(width, height);
  const bytes record = gif_image_record({0, 0, width, height, false});
  out.insert(out.end(), record.begin(), record.end());
  out.insert(out.end(), {2, 0, ';'});
  return out;
}

// A GIF of one image on a screen, the image's pixels the colours (x + y) % 4
// of the table, counted from its own corner: every pixel a literal code of
// three bits, the code table cleared every two pixels so that it never grows.
inline bytes gif_on_screen(std::uint16_t screen_width, std::uint16_t screen_height, const gif_frame& frame) {
  bytes out = gif_screen(screen_width, screen_height);
  const bytes record = gif_image_record(frame);
  out.insert(out.end(), record.begin(), record.end());
  out.push_back(2);
  std::vector<int> rows;
  if (frame.interlaced) {
    const std::pair<int, int> passes[] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
    for (const auto& [start, step] : passes)
      for (int y = start; y < frame.height; y += step) rows.push_back(y);
  } else {
    for (int y = 0; y < frame.height; ++y) rows.push_back(y);
  }
  bit_writer codes;
  int run = 0;
  for (int y : rows)
    for (int x = 0; x < frame.width; ++x) {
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

// A GIF whose one image fills its screen.
inline bytes gif_of(std::uint16_t width, std::uint16_t height) {
  return gif_on_screen(width, height, {0, 0, width, height, false});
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

// The markers of a small JPEG made by libjpeg, up to and with its first scan's
// header, declaring the given size, and then the end: no scan data at all.
inline bytes jpeg_without_data(std::uint16_t width, std::uint16_t height, int components, bool progressive) {
  bytes out = libjpeg_of(16, 16, components, progressive, gradient);
  std::size_t at = 2;
  while (at + 4 <= out.size() && out[at] == 0xff) {
    const std::uint8_t marker = out[at + 1];
    const std::size_t length = static_cast<std::size_t>(out[at + 2]) << 8 | out[at + 3];
    if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
      out[at + 5] = static_cast<std::uint8_t>(height >> 8);
      out[at + 6] = static_cast<std::uint8_t>(height & 0xff);
      out[at + 7] = static_cast<std::uint8_t>(width >> 8);
      out[at + 8] = static_cast<std::uint8_t>(width & 0xff);
    }
    at += 2 + length;
    if (marker == 0xda) {
      out.resize(at);
      out.insert(out.end(), {0xff, 0xd9});
      return out;
    }
  }
  return {};
}

}  // namespace ov::test
