/*
 * Checks what split_lines drops and keeps: a line feed ends a line, one carriage return right
 * before it goes too, and empty lines are left out.
 */
#include "services/openstack/split_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;
using ov::openstack::split_lines;

TEST(SplitLines, KeepsEveryByteButTheLineEnd) {
  EXPECT_EQ(split_lines("first\r\nsecond\n\n  third \n"), (lines{"first", "second", "  third "}));
  EXPECT_EQ(split_lines("\ttab\tname\t\nlast"), (lines{"\ttab\tname\t", "last"}));
  EXPECT_EQ(split_lines("caf\xc3\xa9\n#1 ?x%20+.txt"), (lines{"caf\xc3\xa9", "#1 ?x%20+.txt"}));
}

TEST(SplitLines, OnlyOneCarriageReturnBeforeTheLineFeedGoes) {
  EXPECT_EQ(split_lines("a\r\r\nb\rc\n"), (lines{"a\r", "b\rc"}));
  // A last line without a line feed still loses its closing carriage return.
  EXPECT_EQ(split_lines("a\r"), (lines{"a"}));
}

TEST(SplitLines, EmptyLinesGiveNothing) {
  EXPECT_EQ(split_lines(""), lines{});
  EXPECT_EQ(split_lines("\n\n\r\n"), lines{});
  EXPECT_EQ(split_lines(" \n"), (lines{" "}));
}

}  // namespace
