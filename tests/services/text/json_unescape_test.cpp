#include "services/text/json_unescape.h"

#include <gtest/gtest.h>

#include <string>

#include "services/text/json_escape.h"

namespace {

struct unescape_case {
  std::string raw;
  std::string decoded;
};

class JsonUnescape : public ::testing::TestWithParam<unescape_case> {};

TEST_P(JsonUnescape, DecodesTheEscapes) { EXPECT_EQ(ov::json_unescape(GetParam().raw), GetParam().decoded); }

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonUnescape,
    ::testing::Values(unescape_case{"", ""}, unescape_case{"plain", "plain"}, unescape_case{R"(\"\\\/)", "\"\\/"},
                      unescape_case{R"(\b\f\n\r\t)", "\b\f\n\r\t"},
                      unescape_case{R"(caf\u00e9.txt)", "caf\xc3\xa9.txt"},
                      unescape_case{R"(\u0041\u00DF\u20ac)", "A\xc3\x9f\xe2\x82\xac"},
                      unescape_case{R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
                      unescape_case{R"(\uD83D\uDE00!)", "\xf0\x9f\x98\x80!"},
                      // A lone surrogate of either half is not a character.
                      unescape_case{R"(\ud83dx)", "\xef\xbf\xbdx"}, unescape_case{R"(\ude00)", "\xef\xbf\xbd"},
                      unescape_case{R"(\ud83d\u0041)",
                                    "\xef\xbf\xbd"
                                    "A"},
                      unescape_case{R"(\ud83d\ud83d\ude00)", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
                      // The account service's own escapes.
                      unescape_case{R"(\&\')", "&'"},
                      // What is not an escape is dropped pair-wise; a final backslash goes.
                      unescape_case{R"(a\qb)", "ab"}, unescape_case{R"(\u12g4)", "12g4"},
                      unescape_case{R"(end\)", "end"}, unescape_case{"raw \xc3\xa9", "raw \xc3\xa9"}));

TEST(JsonUnescape, ReversesTheEscaper) {
  std::string every_byte;
  for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
  EXPECT_EQ(ov::json_unescape(ov::json_escape(every_byte)), every_byte);
}

// Escapes that decode to no character of a name: U+0000, and either half
// of a surrogate pair alone. An escaped backslash before "u0000" is text.
TEST(JsonEscapesAreCharacters, OnlyU0000AndLoneSurrogatesAreNot) {
  for (const char* whole : {"", "plain", R"(caf\u00e9)", R"(\ud83d\ude00)", R"(\uD83D\uDE00x)", R"(\\u0000)",
                            R"(\\ud800)", R"(\u0001\u007f)", R"(\uffff\ufffe)", R"(\"\n\t)"}) {
    EXPECT_TRUE(ov::json_escapes_are_characters(whole)) << whole;
  }
  for (const char* broken : {R"(\u0000)", R"(a\u0000b)", R"(\ud800)", R"(\ud83dx)", R"(\ude00)", R"(x\udfff)",
                             R"(\ud83d\u0041)", R"(\ud83d\ud83d\ude00)", R"(\ud83d\)", R"(\\\u0000)"}) {
    EXPECT_FALSE(ov::json_escapes_are_characters(broken)) << broken;
  }
}

}  // namespace
