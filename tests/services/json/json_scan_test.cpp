/*
 * Pins the results of the functions that scan one JSON token from a given index in NUL-terminated
 * text. A match gives the index just past the token and a mismatch gives 0, which is free for that
 * use because a match ends at index 1 or later. The string, number and null tables start at index
 * 0 on heap copies of exact size. Later tests cover other start indexes, whitespace, an embedded
 * NUL and the comparison of spans with plain text.
 */
#include "services/json/json_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using ov::json_scan_null;
using ov::json_scan_number;
using ov::json_scan_string;

struct scan_case {
  const char* text;
  std::uint32_t expected;  // result code when scanning from index 0
};

// The text in a heap block of exactly its own size, so reading past the NUL
// is caught by AddressSanitizer.
std::unique_ptr<char[]> exact_copy(const std::string& text) {
  // The extra byte is the terminator, the only end mark a scanner gets, since no length is passed
  // to it.
  auto block = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

class StringScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(StringScan, GivesTheIndexAfterTheClosingQuoteOrZero) {
  const auto text = exact_copy(GetParam().text);
  EXPECT_EQ(json_scan_string(text.get(), 0), GetParam().expected) << GetParam().text;
}

// Results count raw bytes, quotes included: seven two-byte escapes and two quotes give 16. Bytes
// from 0x80 up pass without a UTF-8 check, so ff 80 between quotes gives 4, while a raw tab or
// newline fails the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringScan,
    ::testing::Values(scan_case{R"("")", 2}, scan_case{R"("abc")", 5}, scan_case{R"("abc" tail)", 5},
                      scan_case{R"("a\"b")", 6}, scan_case{R"("\\\/\b\f\n\r\t")", 16}, scan_case{R"("\u00e9")", 8},
                      scan_case{R"("\uABCD\uabcd")", 14}, scan_case{R"("\u00e")", 0}, scan_case{R"("\u00")", 0},
                      scan_case{R"("\u)", 0}, scan_case{R"("\x")", 0}, scan_case{R"("\')", 0}, scan_case{R"("\)", 0},
                      scan_case{"\"a\tb\"", 0}, scan_case{"\"a\nb\"", 0}, scan_case{"\"\x01\"", 0},
                      scan_case{"\"caf\xc3\xa9\"", 7}, scan_case{"\"\xff\x80\"", 4}, scan_case{R"("unterminated)", 0},
                      scan_case{R"(")", 0}, scan_case{"abc", 0}, scan_case{"", 0}));

class NumberScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(NumberScan, CoversExactlyTheNumber) {
  const auto text = exact_copy(GetParam().text);
  EXPECT_EQ(json_scan_number(text.get(), 0), GetParam().expected) << GetParam().text;
}

// The scan stops where the grammar does and leaves the rest to the caller: 0123 gives 1, because a
// leading zero stands alone. A point or exponent without a digit after it fails the whole number,
// so 1.e5 gives 0 and not 1.
INSTANTIATE_TEST_SUITE_P(Cases, NumberScan,
                         ::testing::Values(scan_case{"0", 1}, scan_case{"-0", 2}, scan_case{"42", 2},
                                           scan_case{"-17,", 3}, scan_case{"0123", 1}, scan_case{"3.25", 4},
                                           scan_case{"-1.5e+10", 8}, scan_case{"2E-3]", 4}, scan_case{"7e9", 3},
                                           scan_case{"1.0e0x", 5}, scan_case{"-", 0}, scan_case{"-x", 0},
                                           scan_case{"1.", 0}, scan_case{"1.e5", 0}, scan_case{"1e", 0},
                                           scan_case{"1e+", 0}, scan_case{"1E-", 0}, scan_case{".5", 0},
                                           scan_case{"+1", 0}, scan_case{"", 0}));

class NullScan : public ::testing::TestWithParam<scan_case> {};

TEST_P(NullScan, MatchesTheFourLetters) {
  const auto text = exact_copy(GetParam().text);
  EXPECT_EQ(json_scan_null(text.get(), 0), GetParam().expected) << GetParam().text;
}

// nullx gives 4, as what follows the word is not looked at here; the caller has to refuse it.
INSTANTIATE_TEST_SUITE_P(Cases, NullScan,
                         ::testing::Values(scan_case{"null", 4}, scan_case{"nullx", 4}, scan_case{"nul", 0},
                                           scan_case{"nu", 0}, scan_case{"n", 0}, scan_case{"Null", 0},
                                           scan_case{"", 0}));

TEST(WordScan, ACutWordIsNoMatchAndIsNeverReadPast) {
  for (const char* cut : {"t", "tr", "tru", "f", "fa", "fal", "fals"}) {
    const auto text = exact_copy(cut);
    EXPECT_EQ(ov::json_scan_word(text.get(), 0, "true"), 0u) << cut;
    EXPECT_EQ(ov::json_scan_word(text.get(), 0, "false"), 0u) << cut;
  }
  const auto whole = exact_copy("[false");
  EXPECT_EQ(ov::json_scan_word(whole.get(), 1, "false"), 6u);
}

TEST(ScanAtIndex, ResultsAreIndexesIntoTheWholeText) {
  const char* text = R"({"k": -12.5e3, "s": "v"})";
  EXPECT_EQ(json_scan_string(text, 1), 4u);
  EXPECT_EQ(json_scan_number(text, 6), 13u);
  EXPECT_EQ(json_scan_string(text, 20), 23u);
  EXPECT_EQ(json_scan_string(text, 0), 0u);
}

TEST(EmbeddedNul, EndsTheText) {
  // The explicit length keeps the bytes after the NUL, so a closing quote does exist but lies
  // beyond the end of the text as the scanner sees it.
  const std::string text("\"ab\0cd\"", 7);
  EXPECT_EQ(json_scan_string(text.c_str(), 0), 0u);
}

// Here 0 is no failure: the result is the index of the first byte not skipped, which is the start
// when nothing is skipped and the NUL's index when all is blank.
TEST(Whitespace, OnlyTheFourBytesAreSkipped) {
  EXPECT_EQ(ov::json_skip_whitespace(" \t\r\nx", 0), 4u);
  EXPECT_EQ(ov::json_skip_whitespace("\v x", 0), 0u);
  EXPECT_EQ(ov::json_skip_whitespace("\f", 0), 0u);
  EXPECT_EQ(ov::json_skip_whitespace("\xc2\xa0", 0), 0u);
  EXPECT_EQ(ov::json_skip_whitespace("   ", 0), 3u);
}

TEST(SpanEquals, IsExact) {
  const char* text = R"("access" "acc" "tokens" "" "token")";
  // Spans are half-open and leave out the quotes, so access covers indexes 1 to 6. The acc and
  // tokens spans catch a comparison that stops at the shorter length.
  const ov::json_span access{1, 7}, acc{10, 13}, tokens{16, 22}, empty{25, 25}, token{28, 33};
  EXPECT_TRUE(ov::json_span_equals(text, access, "access"));
  EXPECT_FALSE(ov::json_span_equals(text, acc, "access"));
  EXPECT_FALSE(ov::json_span_equals(text, tokens, "token"));
  EXPECT_FALSE(ov::json_span_equals(text, empty, "token"));
  EXPECT_TRUE(ov::json_span_equals(text, token, "token"));
  EXPECT_FALSE(ov::json_span_equals(text, access, "Access"));
  EXPECT_EQ(ov::json_span_text(text, tokens), "tokens");
  EXPECT_EQ(ov::json_span_text(text, {}), "");
}

}  // namespace
