/*
 * Checks the rules for names and for turning stored paths into local ones, with plain calls and no
 * fixture. Names are tested for being acceptable and for holding a letter or digit, two separate
 * questions. Each relative path that local_relative_path produces is also passed to stays_under,
 * so the two functions have to agree.
 */
#include "model/model/name_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

using namespace std::string_literals;

struct name_case {
  std::string name;
  bool acceptable;
  bool has_letter;
};

class NameRules : public ::testing::TestWithParam<name_case> {};

TEST_P(NameRules, AcceptsAndCountsLetters) {
  const name_case& c = GetParam();
  EXPECT_EQ(is_acceptable_name(c.name), c.acceptable);
  EXPECT_EQ(has_letter_or_digit(c.name), c.has_letter);
}

// "---" is acceptable without a letter, while "a/b" has letters and is refused, so neither answer
// follows from the other. Control characters and 0x7f are refused, and letters outside ASCII count
// as letters. The s suffix keeps the zero byte in "a\0b"; a plain literal would end at it.
INSTANTIATE_TEST_SUITE_P(
    Names, NameRules,
    ::testing::Values(name_case{"photos", true, true}, name_case{"a b", true, true}, name_case{"---", true, false},
                      name_case{"   ", true, false}, name_case{"7", true, true}, name_case{"café", true, true},
                      name_case{"日本語", true, true}, name_case{"Ελληνικά", true, true},
                      name_case{"a#b?c%d+e", true, true}, name_case{"..a", true, true}, name_case{"...", true, false},
                      name_case{"", false, false}, name_case{".", false, false}, name_case{"..", false, false},
                      name_case{"a/b", false, true}, name_case{"/", false, false}, name_case{"a\tb", false, true},
                      name_case{"a\nb", false, true}, name_case{"a\x1f", false, true}, name_case{"a\x7f", false, true},
                      name_case{"a\0b"s, false, true}));

struct path_case {
  std::string stored;
  std::string local;
};

class LocalPaths : public ::testing::TestWithParam<path_case> {};

TEST_P(LocalPaths, StayBelowTheChosenFolder) {
  const path_case& c = GetParam();
  EXPECT_EQ(local_relative_path(c.stored), c.local);
  // An empty result means no usable part was left, and stays_under refuses an empty path.
  if (!c.local.empty()) {
    EXPECT_TRUE(stays_under("/home/u/Saved", c.local));
  }
}

// Dot parts are dropped, not resolved: "a/../../b/x" becomes "a/b/x", with a kept. A part holding
// a zero byte goes as a whole, so only x is left of that path.
INSTANTIATE_TEST_SUITE_P(Paths, LocalPaths,
                         ::testing::Values(path_case{"a/x.jpg", "a/x.jpg"}, path_case{"x.jpg", "x.jpg"},
                                           path_case{"../../x", "x"}, path_case{"a/../../b/x", "a/b/x"},
                                           path_case{"./a/./x", "a/x"}, path_case{"/etc/passwd", "etc/passwd"},
                                           path_case{"a//x", "a/x"}, path_case{"a\0b/x"s, "x"}, path_case{"..", ""},
                                           path_case{"../..", ""}, path_case{"", ""},
                                           path_case{"a b/c#d?.txt", "a b/c#d?.txt"}, path_case{"...", "..."}));

// The depth may not fall below the folder at any step: "a/../b" goes 1, 0, 1 and passes,
// "a/../../x" reaches -1 and fails. "../d/a" fails although it would lead back into /d, and "a/.."
// because it ends at the folder itself.
TEST(StaysUnder, WeighsDotsAsWritten) {
  EXPECT_TRUE(stays_under("/d", "a/../b"));
  EXPECT_TRUE(stays_under("/d", "./a"));
  EXPECT_FALSE(stays_under("/d", "../d/a"));
  EXPECT_FALSE(stays_under("/d", "a/../../x"));
  EXPECT_FALSE(stays_under("/d", "a/.."));
  EXPECT_FALSE(stays_under("/d", "."));
  EXPECT_FALSE(stays_under("/d", "/etc/passwd"));
  EXPECT_FALSE(stays_under("/d", ""));
  EXPECT_FALSE(stays_under("", "a"));
  EXPECT_FALSE(stays_under("/d", "a\0b"s));
}

}  // namespace
}  // namespace ov
