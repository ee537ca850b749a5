#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace ov {

// A growable array of non-negative integers kept at the smallest bit width
// that holds the largest value stored so far, as one continuous bit stream:
// bit k of the stream is bit (k mod B) of words[k / B], and element i takes
// the bits i * width up to i * width + width - 1, least significant first.
// An element may straddle two words. After every widening `words` is exactly
// (count + extra) * width / B + 2 long, so the element just past the last one
// always lies inside `words`.
template <class Word, class Value>
class basic_packed_vector {
  static_assert(std::is_unsigned<Word>::value, "the stream is made of unsigned words");
  static_assert(sizeof(Word) == sizeof(Value), "a value fills at most one word");

 public:
  static constexpr int word_bits = static_cast<int>(sizeof(Word) * 8);
  // Elements stay below 2^(word_bits - 1): the top bit of a word never holds
  // a whole element on its own.
  static constexpr int max_width = word_bits - 1;

  std::vector<Word> words;
  std::int32_t count = 0;
  Value max_value = 1;
  std::int32_t width = 1;

  static int bit_length(Value v) {
    int bits = 0;
    auto u = static_cast<Word>(v);
    while (u != 0) {
      ++bits;
      u >>= 1;
    }
    return bits;
  }

  // Bits [offset, offset + bits) of the stream, bits between 1 and max_width.
  static Value read_bits(const Word* stream, std::uint64_t offset, int bits) {
    const Word mask = (Word(1) << bits) - 1;
    const std::uint64_t last = offset + static_cast<std::uint64_t>(bits) - 1;
    const std::uint64_t word = last / word_bits;
    const int last_bit = static_cast<int>(last % word_bits);
    const int in_word = std::min(last_bit + 1, bits);
    Word value = (stream[word] >> (last_bit + 1 - in_word)) & ((Word(1) << in_word) - 1);
    if (in_word < bits) {
      const int low = bits - in_word;
      value = (value << low) | (stream[word - 1] >> (word_bits - low));
    }
    return static_cast<Value>(value & mask);
  }

  static void write_bits(Word* stream, std::uint64_t offset, int bits, Value v) {
    const auto value = static_cast<Word>(v) & ((Word(1) << bits) - 1);
    const std::uint64_t last = offset + static_cast<std::uint64_t>(bits) - 1;
    const std::uint64_t word = last / word_bits;
    const int last_bit = static_cast<int>(last % word_bits);
    const int in_word = std::min(last_bit + 1, bits);
    const int low = bits - in_word;
    const int shift = last_bit + 1 - in_word;
    const Word high_mask = ((Word(1) << in_word) - 1) << shift;
    stream[word] = (stream[word] & ~high_mask) | ((value >> low) << shift);
    if (low > 0) {
      const Word low_mask = ((Word(1) << low) - 1) << (word_bits - low);
      stream[word - 1] = (stream[word - 1] & ~low_mask) | (value << (word_bits - low));
    }
  }

  Value get(std::int32_t i) const {
    return read_bits(words.data(), static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(width), width);
  }

  void set(std::int32_t i, Value v) {
    if (v > max_value) widen(v, 0);
    write_bits(words.data(), static_cast<std::uint64_t>(i) * static_cast<std::uint64_t>(width), width, v);
  }

  // Sizes the stream for count + extra elements wide enough for m. The width
  // never shrinks: a stream loaded with a width above the bit length of its
  // maximum keeps that width, so its words are never cut below its data.
  void widen(Value m, std::int32_t extra) {
    const int bits = std::min(max_width, std::max(bit_length(m < 0 ? 0 : m), static_cast<int>(width)));
    const std::uint64_t needed = (static_cast<std::uint64_t>(count) + static_cast<std::uint64_t>(extra)) *
                                     static_cast<std::uint64_t>(bits) / word_bits +
                                 2;
    words.resize(static_cast<std::size_t>(needed), Word(0));
    if (bits > width && count > 0) {
      // From the top down every element moves to a position at or above its
      // old one, so nothing is overwritten before it has been moved.
      for (std::int32_t i = count - 1; i >= 0; --i) {
        const Value v = read_bits(words.data(), static_cast<std::uint64_t>(i) * width, width);
        write_bits(words.data(), static_cast<std::uint64_t>(i) * bits, bits, v);
      }
    }
    if (bits > width) width = bits;
    max_value = m;
  }

  void push_back(Value v) {
    widen(std::max(max_value, v), 1);
    ++count;
    write_bits(words.data(), static_cast<std::uint64_t>(count - 1) * width, width, v);
  }

  // Only the 32-bit columns are ever rebuilt wholesale (the catalogue's
  // offset tables).
  void reset(std::int32_t n, Value m) {
    static_assert(sizeof(Word) == 4, "reset is a 32-bit operation");
    count = 0;
    widen(std::max(max_value, m), n);
    std::fill(words.begin(), words.end(), Word(0));
    count = n;
  }
};

using packed_vector = basic_packed_vector<std::uint32_t, std::int32_t>;
using packed_vector64 = basic_packed_vector<std::uint64_t, std::int64_t>;

}  // namespace ov
