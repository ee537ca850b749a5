#include "model/media/image_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_bytes.h"

namespace ov {
namespace {

using test::bytes;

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
                    format_case{"bmp", bmp_of(4, 4, 3), image_format::bmp},
                    format_case{"radiance", looping_radiance, image_format::none},
                    format_case{"tga", tga_of(4, 4), image_format::none},
                    format_case{"psd", bytes{'8', 'B', 'P', 'S', 0, 1}, image_format::none},
                    format_case{"text", bytes{'h', 'i'}, image_format::none},
                    format_case{"png signature cut short", bytes{0x89, 'P', 'N', 'G'}, image_format::none},
                    format_case{"empty", bytes{}, image_format::none}),
    [](const testing::TestParamInfo<format_case>& info) {
      std::string name = info.param.what;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(image_decoder, decodes_each_format_a_thumbnail_is_made_from) {
  for (const bytes& file : {test::png_of(5, 3, 4, test::gradient), test::jpeg_of(5, 3, 3, test::gradient),
                            bmp_of(5, 3, 3), one_pixel_gif}) {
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
  for (const bytes& file : {looping_radiance, hdr_of(4, 4), tga_of(4, 4)}) {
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

  // 7000 x 7000 RGBA of 16 bits passes every check on its header; its rows
  // alone, before any pixel comes out, would take 392 MB.
  const bytes huge = test::zero_png(7000, 7000, 6, 16);
  image_header header;
  ASSERT_TRUE(read_image_header(huge.data(), huge.size(), header));
  EXPECT_EQ(header.width, 7000);
  EXPECT_FALSE(decode_image(huge.data(), huge.size()).pixels);
}

}  // namespace
}  // namespace ov
