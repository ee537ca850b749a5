/*
 * Checks percent-encoding for a single component and for a path, and the decoder that reverses
 * both. The two encoders differ in the slash: the first writes %2F, the second keeps it.
 */
#include "services/text/percent_encode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEncode, KeepsOnlyTheUnreservedBytes) {
  EXPECT_EQ(ov::percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(ov::percent_encode(""), "");
  EXPECT_EQ(ov::percent_encode("a b&c#d?e%f+g/h=i"), "a%20b%26c%23d%3Fe%25f%2Bg%2Fh%3Di");
  EXPECT_EQ(ov::percent_encode("caf\xc3\xa9"), "caf%C3%A9");
  // The length of 3 is needed, or the string would end at its leading NUL.
  EXPECT_EQ(ov::percent_encode(std::string("\0\x7f\xff", 3)), "%00%7F%FF");
  EXPECT_EQ(ov::percent_encode("'\"\\:@!$()*,;[]"), "%27%22%5C%3A%40%21%24%28%29%2A%2C%3B%5B%5D");
}

TEST(PercentEncodePath, KeepsTheSlashesBetweenSegments) {
  EXPECT_EQ(ov::percent_encode_path("photos/2024 trip/a#1?.jpg"), "photos/2024%20trip/a%231%3F.jpg");
  EXPECT_EQ(ov::percent_encode_path("50%.txt"), "50%25.txt");
  EXPECT_EQ(ov::percent_encode_path("/lead//trail/"), "/lead//trail/");
  EXPECT_EQ(ov::percent_encode_path("d\xc3\xa9j\xc3\xa0/vu"), "d%C3%A9j%C3%A0/vu");
}

// A percent sign without two hex digits after it stays as it is, so "%2" and "%zz%4" come back
// unchanged and decoding doesn't fail.
TEST(PercentDecode, UndoesTheEncodingAndLeavesAStrayPercent) {
  EXPECT_EQ(ov::percent_decode("a%20b%2Fc%2e%2E"), "a b/c..");
  EXPECT_EQ(ov::percent_decode(ov::percent_encode_path("caf\xc3\xa9/50%.txt")), "caf\xc3\xa9/50%.txt");
  EXPECT_EQ(ov::percent_decode("50%"), "50%");
  EXPECT_EQ(ov::percent_decode("%2"), "%2");
  EXPECT_EQ(ov::percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(ov::percent_decode("%00"), std::string("\0", 1));
}

}  // namespace
