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

TEST(AppendUtf8, NonCharactersBecomeTheReplacementCharacter) {
  EXPECT_EQ(utf8(0xD800), "\xef\xbf\xbd");
  EXPECT_EQ(utf8(0xDFFF), "\xef\xbf\xbd");
  EXPECT_EQ(utf8(0x110000), "\xef\xbf\xbd");
}

}  // namespace
