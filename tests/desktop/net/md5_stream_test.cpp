#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "desktop/net/md5_digest.h"
#include "net_test_support.h"

namespace ov::test {
namespace {

constexpr std::size_t block = md5_stream::block_size;

struct stream_case {
  const char* what;
  std::size_t size;
  // Pieces handed in by add, cycled through; 0 hands the next whole block
  // over without a copy.
  std::vector<std::size_t> pieces;
  std::size_t lag_limit;
  // Bytes digested before the stream starts.
  std::size_t prefix = 0;
};

class md5_stream_cases : public ::testing::TestWithParam<stream_case> {};

// Whatever way the bytes come in, and whoever ends up hashing them (the
// stream's thread, or the caller once too much waits), the digest is the
// one of all of them in order.
TEST_P(md5_stream_cases, GivesTheDigestOfEveryByteInOrder) {
  const stream_case& c = GetParam();
  const std::string all = unrepeating_bytes(c.prefix + c.size);
  md5_digest start;
  start.add(all.data(), c.prefix);
  md5_stream stream(start, c.lag_limit);
  std::size_t at = c.prefix;
  for (std::size_t i = 0; at < all.size(); ++i) {
    const std::size_t piece = c.pieces[i % c.pieces.size()];
    if (piece == 0) {
      const std::size_t length = std::min(block, all.size() - at);
      std::vector<char> buffer = stream.spare_buffer();
      ASSERT_EQ(buffer.size(), block);
      std::copy(all.begin() + static_cast<std::ptrdiff_t>(at),
                all.begin() + static_cast<std::ptrdiff_t>(at + length), buffer.begin());
      const std::vector<char> next = stream.hand_over(std::move(buffer), length);
      EXPECT_EQ(next.size(), block);
      at += length;
    } else {
      const std::size_t length = std::min(piece, all.size() - at);
      stream.add(all.data() + at, length);
      at += length;
    }
  }
  EXPECT_EQ(stream.finish(), md5_of(all));
}

INSTANTIATE_TEST_SUITE_P(
    cases, md5_stream_cases,
    ::testing::Values(stream_case{"nothing", 0, {1}, md5_stream::default_lag_limit},
                      stream_case{"one byte", 1, {1}, md5_stream::default_lag_limit},
                      stream_case{"small pieces", 3 * block + 17, {4096, 77, 65536}, md5_stream::default_lag_limit},
                      stream_case{"whole blocks", 5 * block + 5, {0}, md5_stream::default_lag_limit},
                      stream_case{"pieces and blocks mixed", 6 * block + 3, {100000, 0, 1, 0}, 2 * block},
                      stream_case{"the caller hashes all", 4 * block + 9, {300000, 0}, 0},
                      stream_case{"after a part already on disk", 2 * block + 1, {0, 5000}, block, 3 * block + 11},
                      stream_case{"more than the limit at once", 20 * block, {3 * block + 1}, block}),
    [](const ::testing::TestParamInfo<stream_case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// A stream dropped part-way, with blocks still waiting, stops its thread.
TEST(md5_stream, ADroppedStreamStopsWithBlocksWaiting) {
  const std::string bytes = unrepeating_bytes(10 * block);
  for (int round = 0; round < 20; ++round) {
    md5_stream stream;
    stream.add(bytes.data(), bytes.size());
  }
}

}  // namespace
}  // namespace ov::test
