/*
 * Checks the packed integer vectors in their 32-bit and 64-bit forms, both through get and by
 * reading the stored words bit by bit. All elements share one width, that of the largest value so
 * far, so a larger value forces the whole vector to be rewritten. expect_layout compares the raw
 * bits with a plain vector, which catches a wrong layout that get and set would agree on. A last
 * test drives both forms through growing widths with random values.
 */
#include "model/catalogue/packed_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace ov {
namespace {

// Bit k of the stream is bit (k mod B) of word k / B.
template <class V>
std::uint64_t stream_bits(const V& v, std::uint64_t first, int n) {
  constexpr int b = V::word_bits;
  std::uint64_t out = 0;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t k = first + static_cast<std::uint64_t>(i);
    // With 32-bit words, bit 32 of the stream is bit 0 of word 1. n must not exceed 64, as the
    // result holds no more bits.
    const std::uint64_t bit = (static_cast<std::uint64_t>(v.words[k / b]) >> (k % b)) & 1U;
    out |= bit << i;
  }
  return out;
}

// Every element sits at i * width, least significant bit first, without gaps,
// and the words hold exactly count * width / B + 2 entries.
template <class V, class T>
void expect_layout(const V& v, const std::vector<T>& expected) {
  ASSERT_EQ(v.count, static_cast<std::int32_t>(expected.size()));
  // Five elements of width 3 take 15 bits: 15 / 32 + 2 gives 2 words. The check comes first
  // because the loops below index the words.
  ASSERT_EQ(v.words.size(), static_cast<std::size_t>(static_cast<std::uint64_t>(v.count) * v.width / V::word_bits + 2));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(stream_bits(v, i * static_cast<std::uint64_t>(v.width), v.width), static_cast<std::uint64_t>(expected[i]))
        << "element " << i;
    ASSERT_EQ(v.get(static_cast<std::int32_t>(i)), expected[i]) << "element " << i;
  }
  const std::uint64_t end = static_cast<std::uint64_t>(v.count) * v.width;
  const std::uint64_t total = v.words.size() * static_cast<std::uint64_t>(V::word_bits);
  // The bits after the last element have to be zero up to the end of the words.
  for (std::uint64_t k = end; k < total; ++k) ASSERT_EQ(stream_bits(v, k, 1), 0U) << "spare bit " << k;
}

TEST(PackedVector, NewVectorHasNoWordsAndFirstAppendMakesTwo) {
  packed_vector v;
  EXPECT_TRUE(v.words.empty());
  EXPECT_EQ(v.count, 0);
  // The maximum starts at 1 and not 0, so the width is at least 1 even when only zeros are stored.
  EXPECT_EQ(v.max_value, 1);
  EXPECT_EQ(v.width, 1);
  v.push_back(0);
  EXPECT_EQ(v.width, 1);
  EXPECT_EQ(v.words.size(), 2U);
  EXPECT_EQ(v.max_value, 1);
}

TEST(PackedVector, WidthFollowsTheLargestValueAndElementsSitBackToBack) {
  packed_vector v;
  const std::vector<std::int32_t> widths{1, 1, 2, 2, 3};
  std::vector<std::int32_t> values;
  for (std::int32_t i = 0; i < 5; ++i) {
    v.push_back(i);
    values.push_back(i);
    EXPECT_EQ(v.width, widths[static_cast<std::size_t>(i)]) << "after " << i;
    expect_layout(v, values);
  }
  // At width 3 the values 0 to 4 give 1 << 3, 2 << 6, 3 << 9 and 4 << 12, that is 8 + 128 + 1536 +
  // 16384 = 0x4688. The mask keeps the 15 bits in use.
  EXPECT_EQ(v.words[0] & 0x7FFFU, 0x4688U);
}

TEST(PackedVector, ElementStraddlingTwoWordsSurvivesSetAndWidening) {
  packed_vector v;
  // The value 4 needs three bits, so element 10 starts at bit 30 and crosses into the second word.
  for (int i = 0; i < 12; ++i) v.push_back(i % 2 == 0 ? 4 : 3);
  ASSERT_EQ(v.width, 3);
  v.set(10, 5);  // bits 30-32: two low bits in word 0, the high bit in word 1
  EXPECT_EQ(v.get(10), 5);
  // 5 is 101 in binary: its low bits 01 fill the top of word 0 and its high bit opens word 1. The
  // neighbours 9 and 11 must stay untouched.
  EXPECT_EQ(v.words[0] >> 30, 1U);
  EXPECT_EQ(v.words[1] & 1U, 1U);
  EXPECT_EQ(v.get(9), 3);
  EXPECT_EQ(v.get(11), 3);
  v.push_back(1000);
  EXPECT_EQ(v.width, 10);
  EXPECT_EQ(v.get(10), 5);
  EXPECT_EQ(v.get(9), 3);
  EXPECT_EQ(v.get(12), 1000);
}

TEST(PackedVector, WideningAThousandElementsKeepsEveryValue) {
  packed_vector v;
  std::vector<std::int32_t> values;
  for (int i = 0; i < 1000; ++i) {
    v.push_back(i % 2);
    values.push_back(i % 2);
  }
  ASSERT_EQ(v.width, 1);
  // One large value takes all 1001 elements from 1 bit to 10, so the words grow from 33 to 314.
  v.push_back(1000);
  values.push_back(1000);
  EXPECT_EQ(v.width, 10);
  expect_layout(v, values);
}

TEST(PackedVector, SetAboveTheMaximumWidensEveryElementFirst) {
  packed_vector v;
  std::vector<std::int32_t> values{1, 0, 1, 1};
  for (const auto x : values) v.push_back(x);
  v.set(2, 300);
  values[2] = 300;
  EXPECT_EQ(v.count, 4);
  // 300 lies between 256 and 511 and so needs 9 bits; the count stays at 4, since set replaces an
  // element.
  EXPECT_EQ(v.width, 9);
  EXPECT_EQ(v.max_value, 300);
  expect_layout(v, values);
}

TEST(PackedVector, SixtyFourBitVariantHoldsSizesAboveFourGibibytes) {
  packed_vector64 v;
  v.push_back(12);
  v.push_back(5000000000LL);
  // 5000000000 lies between 2^32 and 2^33, hence 33 bits. The later value just above 2^62 needs
  // 63, the most a non-negative signed 64-bit number can take.
  EXPECT_EQ(v.width, 33);
  EXPECT_EQ(v.get(0), 12);
  EXPECT_EQ(v.get(1), 5000000000LL);
  expect_layout(v, std::vector<std::int64_t>{12, 5000000000LL});
  v.push_back((1LL << 62) + 7);
  EXPECT_EQ(v.width, 63);
  expect_layout(v, std::vector<std::int64_t>{12, 5000000000LL, (1LL << 62) + 7});
}

TEST(PackedVector, ResetMakesZeroedElementsWideEnough) {
  packed_vector v;
  for (int i = 0; i < 40; ++i) v.push_back(7);
  // The second argument is the largest value to make room for, so 1000 gives width 10. None of the
  // old sevens may show through in the zeroed elements.
  v.reset(10, 1000);
  EXPECT_EQ(v.count, 10);
  EXPECT_EQ(v.width, 10);
  expect_layout(v, std::vector<std::int32_t>(10, 0));
  v.set(9, 999);
  EXPECT_EQ(v.get(9), 999);
}

template <class V, class T>
void random_against_plain_vector(std::uint32_t seed) {
  // The seed is fixed for each run, so a failure can be repeated.
  std::mt19937_64 rng(seed);
  V v;
  std::vector<T> plain;
  // The maximum grows one bit at a time, so every width is passed through.
  for (int bits = 1; bits <= V::max_width; ++bits) {
    const T limit = bits == 63 ? static_cast<T>(~0ULL >> 1) : static_cast<T>((1ULL << bits) - 1);
    for (int step = 0; step < 40; ++step) {
      // The value falls in 0..limit: for bits = 3 the limit is 7 and the remainder is taken by 8.
      // The sum is unsigned, so adding 1 to the largest signed value does not overflow.
      const T value = static_cast<T>(rng() % (static_cast<std::uint64_t>(limit) + 1));
      // The first step has to append, as there is no element to overwrite and the remainder by a
      // size of 0 would be undefined. After that about two steps in three append.
      if (plain.empty() || rng() % 3 != 0) {
        v.push_back(value);
        plain.push_back(value);
      } else {
        const auto i = static_cast<std::int32_t>(rng() % plain.size());
        v.set(i, value);
        plain[static_cast<std::size_t>(i)] = value;
      }
    }
    ASSERT_LE(V::bit_length(v.max_value), v.width);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      ASSERT_EQ(v.get(static_cast<std::int32_t>(i)), plain[i]) << "width " << v.width << " element " << i;
    }
  }
  expect_layout(v, plain);
}

TEST(PackedVector, RandomPushesAndSetsMatchAPlainVectorThroughEveryWidth) {
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    random_against_plain_vector<packed_vector, std::int32_t>(seed);
    random_against_plain_vector<packed_vector64, std::int64_t>(seed);
  }
}

}  // namespace
}  // namespace ov
