#include "model/media/image_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_bytes.h"

namespace ov {
namespace {

using test::bytes;

// Test names from the cases' descriptions, spaces as underscores.
template <typename Case>
std::string name_of(const testing::TestParamInfo<Case>& info) {
  std::string name = info.param.what;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// The 51-byte Radiance HDR file whose run-length reader, in the system's
// stb_image, never ends.
const bytes looping_radiance = [] {
  const std::string text = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16 +X 16\n";
  bytes out(text.begin(), text.end());
  out.insert(out.end(), {0x02, 0x02, 0x00, 0x10});
  return out;
}();

bytes bmp_of(int width, int height, int channels) {
  const auto pixels = test::pixels_of(width, height, channels, test::gradient);
  bytes out;
  stbi_write_bmp_to_func(test::append_written, &out, width, height, channels, pixels.data());
  return out;
}

bytes tga_of(int width, int height) {
  const auto pixels = test::pixels_of(width, height, 3, test::gradient);
  bytes out;
  stbi_write_tga_to_func(test::append_written, &out, width, height, 3, pixels.data());
  return out;
}

bytes hdr_of(int width, int height) {
  std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3, 0.5f);
  bytes out;
  stbi_write_hdr_to_func(test::append_written, &out, width, height, 3, pixels.data());
  return out;
}

// The smallest GIF: one white pixel.
const bytes one_pixel_gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0,  0,
                             0,   ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 'D',  1,    0,    ';'};

struct format_case {
  const char* what;
  bytes data;
  image_format format;
};

class image_format_of : public testing::TestWithParam<format_case> {};

TEST_P(image_format_of, is_read_from_the_first_bytes) {
  const auto& c = GetParam();
  EXPECT_EQ(sniff_image_format(c.data.data(), c.data.size()), c.format);
}

INSTANTIATE_TEST_SUITE_P(
    files, image_format_of,
    testing::Values(format_case{"png", test::png_of(4, 4, 3, test::gradient), image_format::png},
                    format_case{"jpeg", test::jpeg_of(8, 8, 3, test::gradient), image_format::jpeg},
                    format_case{"gif", one_pixel_gif, image_format::gif},
                    // No image type of the media table is a BMP.
                    format_case{"bmp", bmp_of(4, 4, 3), image_format::none},
                    format_case{"radiance", looping_radiance, image_format::none},
                    format_case{"tga", tga_of(4, 4), image_format::none},
                    format_case{"psd", bytes{'8', 'B', 'P', 'S', 0, 1}, image_format::none},
                    format_case{"text", bytes{'h', 'i'}, image_format::none},
                    format_case{"png signature cut short", bytes{0x89, 'P', 'N', 'G'}, image_format::none},
                    format_case{"empty", bytes{}, image_format::none}),
    name_of<format_case>);

TEST(image_decoder, decodes_each_format_a_thumbnail_is_made_from) {
  for (const bytes& file : {test::png_of(5, 3, 4, test::gradient), test::jpeg_of(5, 3, 3, test::gradient),
                            one_pixel_gif}) {
    const decoded_image image = decode_image(file.data(), file.size());
    ASSERT_TRUE(image.pixels);
    EXPECT_GE(image.header.width, 1);
    EXPECT_GE(image.header.channels, 1);
  }
  const bytes png = test::png_of(5, 3, 4, test::gradient);
  const decoded_image image = decode_image(png.data(), png.size());
  ASSERT_TRUE(image.pixels);
  EXPECT_EQ(image.header.width, 5);
  EXPECT_EQ(image.header.height, 3);
  EXPECT_EQ(image.header.channels, 4);
  EXPECT_EQ(image.pixels[0], test::gradient(0, 0, 0));
}

// The system's decoder would read all of these (the Radiance file never
// returns); none of them is even handed to ours.
TEST(image_decoder, refuses_the_formats_it_was_built_without) {
  for (const bytes& file : {looping_radiance, hdr_of(4, 4), tga_of(4, 4), bmp_of(4, 4, 3)}) {
    image_header header;
    EXPECT_FALSE(read_image_header(file.data(), file.size(), header));
    EXPECT_FALSE(decode_image(file.data(), file.size()).pixels);
  }
  const bytes tga = tga_of(4, 4);
  EXPECT_TRUE(test::decode(tga)) << "the system's decoder reads TGA, so the refusal is ours";
}

// What the decoder may hold at once is bounded: its buffers and the pixels
// together.
TEST(image_decoder, fails_rather_than_pass_its_memory_budget) {
  const bytes png = test::png_of(512, 512, 4, test::gradient);  // 1 MiB of pixels
  EXPECT_FALSE(decode_image(png.data(), png.size(), 1024 * 1024).pixels);
  EXPECT_TRUE(decode_image(png.data(), png.size(), 3 * 1024 * 1024).pixels);

  // 7000 x 7000 RGBA of 16 bits is delivered as 196 MB of 8-bit pixels: it
  // is weighed from its header and refused before a row is inflated.
  const bytes huge = test::zero_png(7000, 7000, 6, 16);
  image_header header;
  ASSERT_TRUE(read_image_header(huge.data(), huge.size(), header));
  EXPECT_EQ(header.width, 7000);
  EXPECT_EQ(header.channels, 4);
  EXPECT_FALSE(decode_image(huge.data(), huge.size(), 150 * 1024 * 1024).pixels);
}

const test::pixel_source indexes = [](int x, int y, int) { return static_cast<std::uint8_t>((x + y) % 3); };
const bytes three_colours = {255, 0, 0, 0, 255, 0, 0, 0, 255};

struct channel_case {
  const char* what;
  bytes data;
  int channels;
};

class channels_of : public testing::TestWithParam<channel_case> {};

// The channels of the thumbnail are those the file's pixels have, with a
// transparent entry counted as alpha, the way the thumbnails have always
// been made: the PNG's colour type does not change.
TEST_P(channels_of, are_those_of_the_file) {
  const auto& c = GetParam();
  image_header header;
  ASSERT_TRUE(read_image_header(c.data.data(), c.data.size(), header));
  EXPECT_EQ(header.channels, c.channels);
  const decoded_image image = decode_image(c.data.data(), c.data.size());
  ASSERT_TRUE(image.pixels);
  EXPECT_EQ(image.header.channels, c.channels);
  EXPECT_EQ(image.width, 6);
  EXPECT_EQ(image.height, 4);
  const auto by_stb = test::decode(c.data);
  ASSERT_TRUE(by_stb);
  EXPECT_EQ(by_stb->channels, c.channels) << "the count the thumbnails were made with";
}

INSTANTIATE_TEST_SUITE_P(
    files, channels_of,
    testing::Values(
        channel_case{"png grey", test::png_of(6, 4, 1, test::gradient), 1},
        channel_case{"png grey alpha", test::png_of(6, 4, 2, test::gradient), 2},
        channel_case{"png colour", test::png_of(6, 4, 3, test::gradient), 3},
        channel_case{"png colour alpha", test::png_of(6, 4, 4, test::gradient), 4},
        channel_case{"png grey 16 bits", test::zero_png(6, 4, 0, 16), 1},
        channel_case{"png grey with a transparent value",
                     test::stored_png(6, 4, 0, 8, test::raw_rows(6, 4, 1, test::gradient), {{"tRNS", {0, 7}}}), 2},
        channel_case{"png colour with a transparent value",
                     test::stored_png(6, 4, 2, 8, test::raw_rows(6, 4, 3, test::gradient),
                                      {{"tRNS", {0, 0, 0, 13, 0, 50}}}),
                     4},
        channel_case{"png palette", test::stored_png(6, 4, 3, 8, test::raw_rows(6, 4, 1, indexes), {{"PLTE", three_colours}}),
                     3},
        channel_case{"png palette with a transparent entry",
                     test::stored_png(6, 4, 3, 8, test::raw_rows(6, 4, 1, indexes),
                                      {{"PLTE", three_colours}, {"tRNS", {255, 0}}}),
                     4},
        channel_case{"jpeg grey", test::libjpeg_of(6, 4, 1, false, test::gradient), 1},
        channel_case{"jpeg colour", test::libjpeg_of(6, 4, 3, false, test::gradient), 3},
        channel_case{"jpeg progressive", test::libjpeg_of(6, 4, 3, true, test::gradient), 3},
        channel_case{"jpeg cmyk", test::libjpeg_of(6, 4, 4, false, test::gradient), 3},
        channel_case{"gif", test::gif_of(6, 4), 4}),
    name_of<channel_case>);

// A large photo is decoded straight at an eighth, a quarter or a half of its
// size, the smallest that still covers the size it will be scaled to.
TEST(image_decoder, decodes_a_jpeg_at_the_scale_it_is_shown) {
  const bytes photo = test::libjpeg_of(640, 480, 3, true, test::gradient);
  const decoded_image small = decode_image(photo.data(), photo.size(), image_decode_budget, 24, 18);
  ASSERT_TRUE(small.pixels);
  EXPECT_EQ(small.header.width, 640);
  EXPECT_EQ(small.header.height, 480);
  EXPECT_EQ(small.width, 80);
  EXPECT_EQ(small.height, 60);
  const decoded_image half = decode_image(photo.data(), photo.size(), image_decode_budget, 300, 200);
  EXPECT_EQ(half.width, 320);
  const decoded_image whole = decode_image(photo.data(), photo.size());
  EXPECT_EQ(whole.width, 640);
  EXPECT_EQ(whole.height, 480);
}

struct gif_case {
  const char* what;
  std::uint16_t screen_width;
  std::uint16_t screen_height;
  test::gif_frame frame;
};

class gif_image : public testing::TestWithParam<gif_case> {};

// The image is drawn where it lies on its screen, its rows in their place
// however the file stores them, the rest transparent: as stb_image, which
// made the thumbnails first, draws it.
TEST_P(gif_image, is_drawn_on_its_screen) {
  const auto& c = GetParam();
  const bytes file = test::gif_on_screen(c.screen_width, c.screen_height, c.frame);
  const decoded_image image = decode_image(file.data(), file.size());
  ASSERT_TRUE(image.pixels);
  ASSERT_EQ(image.width, c.screen_width);
  ASSERT_EQ(image.height, c.screen_height);
  const auto by_stb = test::decode(file);
  ASSERT_TRUE(by_stb);
  ASSERT_EQ(by_stb->channels, 4);
  const std::vector<std::uint8_t> pixels(image.pixels.get(),
                                         image.pixels.get() + static_cast<std::size_t>(image.width) * image.height * 4);
  EXPECT_TRUE(pixels == by_stb->pixels);
}

INSTANTIATE_TEST_SUITE_P(
    files, gif_image,
    testing::Values(gif_case{"filling its screen", 12, 7, {0, 0, 12, 7, false}},
                    gif_case{"interlaced", 12, 9, {0, 0, 12, 9, true}},
                    gif_case{"within its screen", 20, 17, {3, 2, 11, 13, false}},
                    gif_case{"interlaced within its screen", 20, 17, {3, 2, 11, 13, true}},
                    // The least of a large screen that is drawn.
                    gif_case{"on a 16th of a large screen", 512, 512, {100, 200, 128, 128, false}}),
    name_of<gif_case>);

// The decoders refuse a file too short for what its header declares by the
// most that the format's coding can make of a byte; files at that most still
// decode.
TEST(image_decoder, decodes_a_png_compressed_as_far_as_deflate_goes) {
  const std::uint32_t side = 4000;
  const std::uint64_t raw = (side + 1ull) * side;
  bytes png = test::png_start(side, side, 0);
  test::put_chunk(png, "IDAT", test::densest_zlib_of_zeros(raw));
  test::put_chunk(png, "IEND", {});
  EXPECT_GT(raw / png.size(), 1000u);
  const decoded_image image = decode_image(png.data(), png.size());
  ASSERT_TRUE(image.pixels);
  EXPECT_EQ(image.width, 4000);
  EXPECT_EQ(image.pixels[static_cast<std::size_t>(side) * side - 1], 0);
}

// The library fills in what a cut file lacks, as other viewers do.
TEST(image_decoder, decodes_a_jpeg_cut_short) {
  const bytes photo = test::libjpeg_of(640, 480, 3, true, test::gradient);
  for (std::size_t size : {photo.size() / 2, photo.size() / 20}) {
    const decoded_image image = decode_image(photo.data(), size, image_decode_budget, 24, 18);
    ASSERT_TRUE(image.pixels) << "cut to " << size << " of " << photo.size() << " bytes";
    EXPECT_EQ(image.width, 80);
  }
}

// A Huffman table that claims more than the 256 codes a table can hold. The
// system's stb_image wrote past its table on this (UBSan: index 257 out of
// bounds for type 'stbi_uc[257]'); the file is refused, header and all.
const bytes overfull_huffman_table = [] {
  bytes out = {0xff, 0xd8};
  // Start of frame: 8 bits, 8 x 8, one component.
  out.insert(out.end(), {0xff, 0xc0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0});
  // Quantisation table 0, all ones.
  out.insert(out.end(), {0xff, 0xdb, 0, 67, 0});
  out.insert(out.end(), 64, 1);
  // Huffman table: 16 lengths of 17 codes each, 272 codes.
  const int codes = 16 * 17;
  const int length = 2 + 1 + 16 + codes;
  out.insert(out.end(), {0xff, 0xc4, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xff), 0});
  out.insert(out.end(), 16, 17);
  for (int i = 0; i < codes; ++i) out.push_back(static_cast<std::uint8_t>(i));
  // Start of scan and a little data.
  out.insert(out.end(), {0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xff, 0xd9});
  return out;
}();

TEST(image_decoder, refuses_a_jpeg_whose_huffman_table_overflows) {
  image_header header;
  EXPECT_FALSE(read_image_header(overfull_huffman_table.data(), overfull_huffman_table.size(), header));
  EXPECT_FALSE(decode_image(overfull_huffman_table.data(), overfull_huffman_table.size()).pixels);
}

}  // namespace
}  // namespace ov
