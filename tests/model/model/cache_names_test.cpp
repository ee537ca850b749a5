/*
 * Checks that a cached file's path is the folder, the hash in hex and the upper-cased extension of
 * its name; nothing else of the name is kept.
 */
#include "model/model/cache_names.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

// Listed digits 0123456789abcdef fedcba9876543210: the first 16 are the
// second word.
const content_hash listed{0xfedcba9876543210ULL, 0x0123456789abcdefULL};

TEST(CacheNames, TheExtensionIsUpperCasedAfterTheHash) {
  struct named {
    std::string name;
    std::string path;
  };
  // The dot stays even without an extension. Only ASCII letters change, so the two bytes of the
  // accented letter pass through.
  const std::string stem = "/d/cache/content/0123456789abcdeffedcba9876543210.";
  for (const auto& c : std::initializer_list<named>{
           {"photo.jpg", stem + "JPG"},
           {"Scan.Png", stem + "PNG"},
           {"archive.tar.gz", stem + "GZ"},
           {"README", stem},
           {"trailing.", stem},
           {"caf\xc3\xa9.m\xc3\xa9", stem + "M\xc3\xa9"},
           {"a b.txt", stem + "TXT"},
       }) {
    EXPECT_EQ(cache_file_path("/d/cache/content", listed, c.name), c.path) << c.name;
  }
}

}  // namespace
}  // namespace ov
