/*
 * Feeds images built in memory to make_thumbnail and decodes what comes back, checking size,
 * channel count, colours and orientation, and that broken or oversized input gives empty bytes.
 * The tests reach it through one helper that turns the callback into a return value, except the
 * Radiance test, which calls it on a thread of its own so that it can give up waiting. The
 * parameterised suites pair a small case struct with a table, and the suite for bad bytes is
 * instantiated twice, once with malformed data and once with images too large to accept.
 */
#include "model/media/thumbnail.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "image_bytes.h"

namespace ov {
namespace {

using test::bytes;
using test::decode;

// Turns the callback into a return value. The lambda writes to locals by reference, so this works
// only because make_thumbnail calls back before it returns; a later call would write to variables
// that are gone. A failure arrives as empty bytes, through the same single call.
bytes thumbnail(const bytes& source) {
  int calls = 0;
  bytes out;
  make_thumbnail(source, [&](bytes result) {
    ++calls;
    out = std::move(result);
  });
  // EXPECT rather than ASSERT, since the ASSERT macros return without a value and need a void
  // function.
  EXPECT_EQ(calls, 1);
  return out;
}

// Test names made of the letters and digits of a description.
std::string name_of(const std::string& text) {
  // GoogleTest accepts only letters, digits and underscores in parameter names, so "one byte"
  // becomes "one_byte". The cast matters because isalnum is undefined for a negative char. Two
  // descriptions that differ only in punctuation would give the same name, which GoogleTest
  // rejects.
  std::string out;
  for (char c : text) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// A source size and the size its thumbnail must have: the longer side becomes 24, the other is
// scaled alike, rounded, and never below 1. For 10 x 7 that is 7 * 24 / 10 = 16.8, so 17.
struct size_case {
  int width, height;
  int thumb_width, thumb_height;
};

std::string size_name(const testing::TestParamInfo<size_case>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class thumbnail_size_of : public testing::TestWithParam<size_case> {};

TEST_P(thumbnail_size_of, scales_the_longer_side_to_24_and_keeps_the_aspect) {
  const size_case c = GetParam();
  const bytes result = thumbnail(test::png_of(c.width, c.height, 3, test::gradient));
  // These two checks stop the test, because what follows dereferences the decoded image.
  ASSERT_TRUE(test::is_png(result));
  const auto image = decode(result);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, c.thumb_width);
  EXPECT_EQ(image->height, c.thumb_height);
}

// Sources smaller than 24 are enlarged, so 1 x 1 gives 24 x 24. 5 x 2 gives 2 * 24 / 5 = 9.6,
// rounded to 10, and 1000 x 2 gives 0.048, which has to be lifted to 1. The sizes also serve as
// test names, so each pair may appear only once.
INSTANTIATE_TEST_SUITE_P(sizes, thumbnail_size_of,
                         testing::Values(size_case{48, 30, 24, 15}, size_case{30, 48, 15, 24},
                                         size_case{100, 100, 24, 24}, size_case{10, 7, 24, 17},  // 16.8, enlarged
                                         size_case{7, 10, 17, 24}, size_case{1, 1, 24, 24}, size_case{24, 24, 24, 24},
                                         size_case{16, 3, 24, 5},   // 4.5 rounds away from zero
                                         size_case{48, 1, 24, 1},   // 0.5 rounds up to 1
                                         size_case{1, 100, 1, 24},  // 0.24 would be 0 pixels
                                         size_case{1000, 2, 24, 1}, size_case{3, 2, 24, 16}, size_case{5, 2, 24, 10}),
                         size_name);

// The format "png" selects the PNG encoder and any other text the JPEG one.
struct channel_case {
  const char* format;
  int channels;
};

class thumbnail_channels_of : public testing::TestWithParam<channel_case> {};

TEST_P(thumbnail_channels_of, keep_the_source_channel_count) {
  const channel_case c = GetParam();
  // Wrapped in std::string because comparing two const char pointers would compare addresses, not
  // text.
  const bytes source = std::string(c.format) == "png" ? test::png_of(40, 20, c.channels, test::gradient)
                                                      : test::jpeg_of(40, 20, c.channels, test::gradient);
  const bytes result = thumbnail(source);
  ASSERT_TRUE(test::is_png(result));
  int width = 0, height = 0, channels = 0;
  // Reads the channel count from the thumbnail's header instead of decoding it, so it is the count
  // stored in the file. The source is 40 x 20, hence 24 wide and 20 * 24 / 40 = 12 high.
  ASSERT_TRUE(stbi_info_from_memory(result.data(), static_cast<int>(result.size()), &width, &height, &channels));
  EXPECT_EQ(channels, c.channels);
  EXPECT_EQ(width, 24);
  EXPECT_EQ(height, 12);
}

INSTANTIATE_TEST_SUITE_P(formats, thumbnail_channels_of,
                         testing::Values(channel_case{"png", 1}, channel_case{"png", 2}, channel_case{"png", 3},
                                         channel_case{"png", 4}, channel_case{"jpeg", 3}),
                         [](const testing::TestParamInfo<channel_case>& info) {
                           return std::string(info.param.format) + "_" + std::to_string(info.param.channels);
                         });

TEST(thumbnail, keeps_left_and_right_apart) {
  // The colours meet at x = 24, the middle of the 48 columns. Halved, the seam falls between
  // columns 11 and 12, so columns 0 and 23 are far from any blending and need only a tolerance of
  // 2. A mirrored image or swapped red and blue channels would fail.
  const auto red_then_blue = [](int x, int, int c) -> std::uint8_t {
    const bool red = x < 24;
    return static_cast<std::uint8_t>(c == 0 ? (red ? 255 : 0) : c == 2 ? (red ? 0 : 255) : 0);
  };
  const auto image = decode(thumbnail(test::png_of(48, 30, 3, red_then_blue)));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, 24);
  for (int y = 0; y < image->height; ++y) {
    EXPECT_NEAR(image->at(0, y, 0), 255, 2);
    EXPECT_NEAR(image->at(0, y, 2), 0, 2);
    EXPECT_NEAR(image->at(23, y, 0), 0, 2);
    EXPECT_NEAR(image->at(23, y, 2), 255, 2);
  }
}

TEST(thumbnail, keeps_top_and_bottom_apart_with_alpha) {
  // Opaque green above, transparent white below.
  const auto green_over_clear = [](int, int y, int c) -> std::uint8_t {
    const bool top = y < 24;
    if (c == 3) return top ? 255 : 0;
    return static_cast<std::uint8_t>(top ? (c == 1 ? 255 : 0) : 255);
  };
  const auto image = decode(thumbnail(test::png_of(30, 48, 4, green_over_clear)));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->channels, 4);
  ASSERT_EQ(image->height, 24);
  // The lower half is white with alpha 0, and its red is still expected near 255: the colour below
  // full transparency has to survive scaling. A resize that multiplied colour by alpha and did not
  // undo it would give 0 here.
  for (int x = 0; x < image->width; ++x) {
    EXPECT_NEAR(image->at(x, 0, 0), 0, 2);
    EXPECT_NEAR(image->at(x, 0, 1), 255, 2);
    EXPECT_NEAR(image->at(x, 0, 3), 255, 2);
    EXPECT_NEAR(image->at(x, 23, 0), 255, 2);
    EXPECT_NEAR(image->at(x, 23, 3), 0, 2);
  }
}

TEST(thumbnail, of_a_jpeg_photo_keeps_its_colour) {
  // One flat colour, so scaling cannot change it; the tolerance of 8 leaves room for the loss in
  // JPEG coding. The height is 480 * 24 / 640 = 18, which makes (12, 9) the centre.
  const auto orange = [](int, int, int c) -> std::uint8_t { return c == 0 ? 240 : c == 1 ? 140 : 20; };
  const auto image = decode(thumbnail(test::jpeg_of(640, 480, 3, orange)));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 24);
  EXPECT_EQ(image->height, 18);
  EXPECT_NEAR(image->at(12, 9, 0), 240, 8);
  EXPECT_NEAR(image->at(12, 9, 1), 140, 8);
  EXPECT_NEAR(image->at(12, 9, 2), 20, 8);
}

// Overwrites the two bytes after the chunk name IDAT, where the zlib stream starts; 0xff 0xff is
// no valid zlib header. The image must contain an IDAT chunk with data, as the search result is
// used unchecked. It is taken by value, so the caller's sample stays intact.
bytes with_broken_zlib_header(bytes png) {
  const std::string text(png.begin(), png.end());
  const auto at = text.find("IDAT");
  png[at + 4] = 0xff;
  png[at + 5] = 0xff;
  return png;
}

// The fixed seed makes the bytes the same on every run, as the standard defines the sequence of
// mt19937; the cast keeps the low 8 bits of each number.
bytes random_bytes(std::size_t size) {
  std::mt19937 random(7);
  bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

struct bad_case {
  const char* what;
  bytes data;
};

// GoogleTest finds this by its name and argument type and uses it to show the parameter; without
// it, a failure would print the contents of the byte vector.
void PrintTo(const bad_case& c, std::ostream* out) { *out << c.what << " (" << c.data.size() << " bytes)"; }

std::string bad_name(const testing::TestParamInfo<bad_case>& info) { return name_of(info.param.what); }

class thumbnail_of_bad_bytes : public testing::TestWithParam<bad_case> {};

// The helper still counts the calls, so bad input must also be answered exactly once.
TEST_P(thumbnail_of_bad_bytes, is_empty) { EXPECT_TRUE(thumbnail(GetParam().data).empty()); }

const bytes sample_png = test::png_of(64, 64, 3, test::gradient);

// The slices of the sample stop at different depths: 8 bytes are just the PNG signature, while
// half the file has a whole header and part of its pixels.
INSTANTIATE_TEST_SUITE_P(
    inputs, thumbnail_of_bad_bytes,
    testing::Values(bad_case{"empty", {}}, bad_case{"text", bytes{'h', 'e', 'l', 'l', 'o'}},
                    bad_case{"one byte", bytes{0x89}},
                    bad_case{"signature only", bytes(sample_png.begin(), sample_png.begin() + 8)},
                    bad_case{"header without pixels", test::png_header_only(64, 64, 2)},
                    bad_case{"cut in half", bytes(sample_png.begin(), sample_png.begin() + sample_png.size() / 2)},
                    bad_case{"broken compressed data", with_broken_zlib_header(sample_png)},
                    bad_case{"random", random_bytes(4096)}, bad_case{"zero width", test::png_header_only(0, 10, 2)}),
    bad_name);

// Each of these declares more pixels than a thumbnail is worth decoding. The
// complete ones are valid images that a decoder would otherwise decode: the
// greyscale 30000 x 30000 into 900 MB, the 10000 x 10000 RGB into 600 MB;
// and the 16000 x 16000 GIF screen would take 1 GB before a single frame.
INSTANTIATE_TEST_SUITE_P(oversized, thumbnail_of_bad_bytes,
                         testing::Values(bad_case{"header of 30000 x 30000 RGBA",
                                                  test::png_header_only(30000, 30000, 6)},
                                         bad_case{"complete 30000 x 30000 grey", test::zero_grey_png(30000, 30000)},
                                         bad_case{"16385 wide", test::zero_grey_png(16385, 1)},
                                         bad_case{"16385 tall", test::zero_grey_png(1, 16385)},
                                         bad_case{"100 010 000 pixels", test::zero_grey_png(10001, 10000)},
                                         bad_case{"10000 x 10000 RGB", test::zero_png(10000, 10000, 2)},
                                         bad_case{"GIF screen of 16000 x 16000", test::gif_header_only(16000, 16000)}),
                         bad_name);

// The system's stb_image decodes Radiance HDR whatever the file is called, and
// its run-length reader never returns on these 51 bytes. Run aside, so that
// a decoder that hangs fails the test instead of stopping it.
TEST(thumbnail, of_a_radiance_file_that_never_ends_decoding_is_empty_at_once) {
  // The text takes 47 bytes and the four added below make 51. Those four open a run-length coded
  // scanline: two marker bytes, then the width 0x0010 = 16, matching the header. The data ends
  // there, before any run.
  const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16 +X 16\n";
  bytes hostile(text.begin(), text.end());
  hostile.insert(hostile.end(), {0x02, 0x02, 0x00, 0x10});
  ASSERT_EQ(hostile.size(), 51u);
  // The thread is detached and may outlive the test, so it owns a copy of the bytes and a share of
  // the promise. If the wait times out the test can return at once: a future obtained from a
  // promise does not block when destroyed.
  auto made = std::make_shared<std::promise<bytes>>();
  auto future = made->get_future();
  std::thread([hostile, made] {
    make_thumbnail(hostile, [made](bytes png) { made->set_value(std::move(png)); });
  }).detach();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the decoder did not return";
  EXPECT_TRUE(future.get().empty());
}

// 16384 is accepted where the oversized cases have 16385 refused. The short side would be 24 /
// 16384 of a pixel and is lifted to 1.
TEST(thumbnail, of_the_largest_accepted_sides_has_one_pixel_across) {
  const auto wide = decode(thumbnail(test::zero_grey_png(16384, 1)));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 24);
  EXPECT_EQ(wide->height, 1);
  EXPECT_EQ(wide->channels, 1);

  const auto tall = decode(thumbnail(test::zero_grey_png(1, 16384)));
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->width, 1);
  EXPECT_EQ(tall->height, 24);
}

// Within the pixel limit an image fits the decoder's budget, weighed from its
// header: this one is delivered as 192 MB of pixels. (It used to fail after
// seconds of decoding, its decoder's own buffers running past the budget.)
TEST(thumbnail, of_the_largest_colour_png_within_the_pixel_limit_is_made) {
  // 64 million pixels of 3 bytes each give the 192 MB.
  const auto image = decode(thumbnail(test::zero_png(8000, 8000, 2)));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 24);
  EXPECT_EQ(image->height, 24);
  EXPECT_EQ(image->channels, 3);
}

// The system's stb_image wrote past its Huffman table on this file.
TEST(thumbnail, of_a_jpeg_whose_huffman_table_overflows_is_empty) {
  bytes out = {0xff, 0xd8};
  // The segment length 0x0123 = 291 counts its own 2 bytes, 1 for the table's class and number, 16
  // counts and 272 values. A table has at most 256 different byte values, so the values below wrap
  // to 0 after 255.
  out.insert(out.end(), {0xff, 0xc4, 0x01, 0x23, 0});  // 16 lengths of 17 codes: 272 codes, 291 bytes
  out.insert(out.end(), 16, 17);
  for (int i = 0; i < 16 * 17; ++i) out.push_back(static_cast<std::uint8_t>(i));
  // A frame header for an 8 x 8 image with one component, then the end marker, with no scan
  // between them.
  out.insert(out.end(), {0xff, 0xc0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xff, 0xd9});
  EXPECT_TRUE(thumbnail(out).empty());
}

// An encoded 4:3 image and the channel count its thumbnail must have, which may differ from the
// source: CMYK has four channels but is expected as three.
struct format_case {
  const char* what;
  bytes data;
  int channels;
};

class thumbnail_of_each_format : public testing::TestWithParam<format_case> {};

// Sizes and colour types as before the decoders changed: the JPEG decoded at
// an eighth still gives 24 x 18.
TEST_P(thumbnail_of_each_format, is_24_pixels_long_with_its_channels) {
  const auto image = decode(thumbnail(GetParam().data));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 24);
  EXPECT_EQ(image->height, 18);
  EXPECT_EQ(image->channels, GetParam().channels);
}

INSTANTIATE_TEST_SUITE_P(
    formats, thumbnail_of_each_format,
    testing::Values(format_case{"jpeg grey", test::libjpeg_of(640, 480, 1, false, test::gradient), 1},
                    format_case{"jpeg progressive", test::libjpeg_of(640, 480, 3, true, test::gradient), 3},
                    format_case{"jpeg cmyk", test::libjpeg_of(640, 480, 4, false, test::gradient), 3},
                    format_case{"gif", test::gif_of(64, 48), 4}),
    [](const testing::TestParamInfo<format_case>& info) { return name_of(info.param.what); });

// 200 * 24 / 300 = 16 rows. Comparing all 24 * 16 bytes also shows that there is one channel,
// since more would make the vector longer.
TEST(thumbnail, of_a_hand_written_png_is_its_pixels) {
  // The encoder behind the oversized cases makes images that decode.
  const auto image = decode(thumbnail(test::zero_grey_png(300, 200)));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 24);
  EXPECT_EQ(image->height, 16);
  EXPECT_EQ(image->pixels, std::vector<std::uint8_t>(24 * 16, 0));
}

}  // namespace
}  // namespace ov
