/*
 * Runs one table of names through is_addressable_name and is_addressable_path, which differ only
 * in whether percent escapes are decoded before the segments are judged.
 */
#include "services/openstack/object_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ov::openstack::is_addressable_name;
using ov::openstack::is_addressable_path;

// The same text is judged twice, so a row with two different answers marks a name whose meaning
// changes once it is decoded.
struct name_case {
  const char* name;
  bool stored;   // as a listing gives it
  bool encoded;  // as a request path
};

class object_name : public ::testing::TestWithParam<name_case> {};

TEST_P(object_name, is_addressable_unless_a_segment_is_empty_or_a_dot_segment) {
  const name_case c = GetParam();
  EXPECT_EQ(is_addressable_name(c.name), c.stored) << c.name;
  EXPECT_EQ(is_addressable_path(c.name), c.encoded) << c.name;
}

// One slash at the end is fine, but an empty segment elsewhere or an empty name is not. Only
// exactly one or two dots are refused: "..photo" and "..." pass, and so does "%2E%2E%2E", which
// decodes to three dots. A stray "%" is no error, and a decoded "%2F" does not split its segment.
INSTANTIATE_TEST_SUITE_P(
    names, object_name,
    ::testing::Values(name_case{"photo.txt", true, true}, name_case{"a/b/c.txt", true, true},
                      name_case{"photos/2020/", true, true},  // a folder marker
                      name_case{"..photo", true, true}, name_case{"a/.../b", true, true},
                      name_case{".profile", true, true}, name_case{"a%20b.txt", true, true},
                      name_case{"a/../victim.txt", false, false}, name_case{"./photo.txt", false, false},
                      name_case{"../outside.txt", false, false}, name_case{"a/..", false, false},
                      name_case{"a/./b", false, false}, name_case{".", false, false}, name_case{"..", false, false},
                      name_case{"../", false, false}, name_case{"a//b.txt", false, false},
                      name_case{"/lead.txt", false, false}, name_case{"a//", false, false},
                      name_case{"/", false, false}, name_case{"", false, false},
                      // Only in a request path is an escape decoded: the
                      // transport resolves "%2E%2E" as it does "..".
                      name_case{"a/%2E%2E/victim.txt", true, false}, name_case{"%2e/photo.txt", true, false},
                      name_case{".%2E/x", true, false}, name_case{"%2E%2E%2E/x", true, true},
                      name_case{"50%.txt", true, true}, name_case{"a/%2F/b", true, true}));

}  // namespace
