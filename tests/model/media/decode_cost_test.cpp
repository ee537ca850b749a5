// What a file costs the thumbnail thread follows the data it holds, not the
// size its header declares: each of these files declares tens of megapixels
// and holds next to nothing, and may take no more than a few hundred
// kilobytes of heap, the decoders' own buffers included.
#include "model/media/thumbnail.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "heap_meter.h"
#include "image_bytes.h"
#include "model/media/image_decoder.h"

namespace ov {
namespace {

using test::bytes;

constexpr long long most_heap = 1024 * 1024;

struct cost_case {
  const char* what;
  bytes data;
  bool makes_a_thumbnail;
};

void PrintTo(const cost_case& c, std::ostream* out) { *out << c.what << " (" << c.data.size() << " bytes)"; }

class cost_of : public testing::TestWithParam<cost_case> {};

TEST_P(cost_of, follows_the_data_the_file_holds) {
  const cost_case& c = GetParam();
  image_header header;
  ASSERT_TRUE(read_image_header(c.data.data(), c.data.size(), header)) << "the header is readable";

  bytes made;
  const long long thumbnail_peak = test::peak_heap_of([&] { make_thumbnail(c.data, [&](bytes png) { made = png; }); });
  EXPECT_EQ(!made.empty(), c.makes_a_thumbnail);
  EXPECT_LT(thumbnail_peak, most_heap) << "the thumbnail held " << thumbnail_peak << " bytes";

  // At full size, too, as a caller without a size to fit would decode it.
  const long long decode_peak =
      test::peak_heap_of([&] { decode_image(c.data.data(), c.data.size()); });
  EXPECT_LT(decode_peak, most_heap) << "the decode held " << decode_peak << " bytes";
  RecordProperty("thumbnail_peak_bytes", std::to_string(thumbnail_peak));
  RecordProperty("decode_peak_bytes", std::to_string(decode_peak));
}

bytes cut(const bytes& file, std::size_t size) { return bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)); }

bytes with_text(int chunks, std::uint64_t letters) {
  std::vector<std::pair<const char*, bytes>> extra;
  for (int i = 0; i < chunks; ++i) extra.push_back(test::compressed_text(letters));
  return test::stored_png(8, 8, 2, 8, test::raw_rows(8, 8, 3, test::gradient), extra);
}

INSTANTIATE_TEST_SUITE_P(
    files, cost_of,
    testing::Values(
        // 25 bytes that would take 182 MB of canvas.
        cost_case{"GIF screen of 3143 x 14465 and nothing more", test::gif_screen(3143, 14465), false},
        cost_case{"GIF image record of 3143 x 14465 without data", test::gif_image_without_data(3143, 14465), false},
        cost_case{"GIF of one pixel at the far corner of a 3143 x 14465 screen",
                  test::gif_on_screen(3143, 14465, {3142, 14464, 1, 1, false}), false},
        // 256 MB of pixels.
        cost_case{"PNG of 8000 x 8000 RGBA whose image chunk is empty", test::png_without_data(8000, 8000, 6), false},
        cost_case{"PNG of 8000 x 8000 RGBA cut after 200 bytes", cut(test::zero_png(8000, 8000, 6), 200), false},
        // A valid picture whose 100 kB of text inflate to 16 MiB.
        cost_case{"PNG of 8 x 8 with 16 MiB of compressed text", with_text(16, 1 << 20), true},
        // 192 MB of pixels at full size; the progressive one 384 MB of
        // coefficients at any size.
        cost_case{"JPEG of 16384 x 3906 colour without scan data", test::jpeg_without_data(16384, 3906, 3, false),
                  false},
        cost_case{"progressive JPEG of 16384 x 3906 colour without scan data",
                  test::jpeg_without_data(16384, 3906, 3, true), false}),
    [](const testing::TestParamInfo<cost_case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
}  // namespace ov
