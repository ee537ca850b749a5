/*
 * Compares the JSON escaper's output with exact expected text, one test per row. The expected text
 * has no surrounding quotes, so a caller has to add them.
 */
#include "services/text/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct escape_case {
  std::string value;
  std::string escaped;
};

class JsonEscape : public ::testing::TestWithParam<escape_case> {};

TEST_P(JsonEscape, WritesTheStandardForm) { EXPECT_EQ(ov::json_escape(GetParam().value), GetParam().escaped); }

INSTANTIATE_TEST_SUITE_P(Cases, JsonEscape,
                         ::testing::Values(escape_case{"", ""}, escape_case{"plain text", "plain text"},
                                           escape_case{"say \"hi\"", R"(say \"hi\")"},
                                           escape_case{"back\\slash", R"(back\\slash)"},
                                           escape_case{"\b\t\n\f\r", R"(\b\t\n\f\r)"},
                                           escape_case{"a\x01z", R"(a\u0001z)"}, escape_case{"\x1f", R"(\u001f)"},
                                           escape_case{std::string(1, '\0'), R"(\u0000)"}, escape_case{"\x7f", "\x7f"},
                                           escape_case{"& ' / <", "& ' / <"},
                                           escape_case{"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
                                           escape_case{"\xff\xfe", "\xff\xfe"}));

}  // namespace
