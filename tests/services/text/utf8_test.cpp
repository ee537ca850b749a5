/*
 * Checks the UTF-8 writer at the edges of each encoded length, then feeds its output to the
 * validator. The validator must also refuse byte sequences that the writer can't produce.
 */
#include "services/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string utf8(char32_t c) {
  std::string out;
  ov::append_utf8(out, c);
  return out;
}

TEST(AppendUtf8, WritesEachLength) {
  EXPECT_EQ(utf8(U'\0'), std::string(1, '\0'));
  EXPECT_EQ(utf8(0x7F), "\x7f");
  EXPECT_EQ(utf8(0x80), "\xc2\x80");
  EXPECT_EQ(utf8(0x7FF), "\xdf\xbf");
  EXPECT_EQ(utf8(0x800), "\xe0\xa0\x80");
  EXPECT_EQ(utf8(0xFFFF), "\xef\xbf\xbf");
  EXPECT_EQ(utf8(0x10000), "\xf0\x90\x80\x80");
  EXPECT_EQ(utf8(0x10FFFF), "\xf4\x8f\xbf\xbf");
}

// Surrogates and values above 0x10FFFF are written as U+FFFD, so the output stays valid UTF-8.
TEST(AppendUtf8, NonCharactersBecomeTheReplacementCharacter) {
  EXPECT_EQ(utf8(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(utf8(0xDFFF), "\xef\xbf\xbd");
  EXPECT_EQ(utf8(0x110000), "\xef\xbf\xbd");
}

TEST(IsValidUtf8, TakesWhatTheWriterWritesAndNothingElse) {
  std::string every_length;
  for (const char32_t c : {U'\0', U'A', char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                           char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}})
    every_length += utf8(c);
  EXPECT_TRUE(ov::is_valid_utf8(every_length));
  EXPECT_TRUE(ov::is_valid_utf8(""));
  // Among these are overlong forms (C0 80 for NUL), encoded surrogates (ED A0 80 is U+D800),
  // values past U+10FFFF (F4 90 80 80), cut sequences and stray continuation bytes.
  for (const char* broken :
       {"\x80", "a\xbf", "\xc0\x80", "\xc1\xbf", "\xc3", "\xc3(", "\xe0\x9f\xbf", "\xed\xa0\x80", "\xed\xbf\xbf",
        "\xe2\x82", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf0\x9f\x98", "\xff", "\xfe"}) {
    EXPECT_FALSE(ov::is_valid_utf8(broken)) << ::testing::PrintToString(std::string(broken));
  }
}

}  // namespace
