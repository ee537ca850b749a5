/*
 * Checks how an MD5 travels between its 32 hex digits and an md5_pair, and which ETag headers
 * count as a digest at all. find_etag picks the tag out of reply headers and gives a pair of zeros
 * when there is none, when its form is wrong, or when the reply describes a large object manifest.
 * format_md5 and parse_md5 are checked as each other's inverse on the same values.
 */
#include "services/openstack/etag.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using ov::Header;
using ov::openstack::find_etag;
using ov::openstack::md5_pair;

TEST(FindEtag, SplitsTheDigitsIntoTwoWordsLastHalfFirst) {
  // The last sixteen digits become the first word and the first sixteen the second.
  EXPECT_EQ(find_etag({{"ETag", "0123456789abcdeffedcba9876543210"}}),
            (md5_pair{0xfedcba9876543210ull, 0x0123456789abcdefull}));
}

TEST(FindEtag, TheHeaderNameMatchesInAnyCaseAndTheFirstOneCounts) {
  const md5_pair expected{0x1ull, 0x0ull};
  for (const char* name : {"etag", "ETAG", "Etag", "eTaG"}) {
    EXPECT_EQ(find_etag({{"Content-Length", "3"}, {name, "00000000000000000000000000000001"}}), expected) << name;
  }
  // The search ends at the first ETag header even though its value is no digest; the good one
  // behind it is not tried.
  EXPECT_EQ(find_etag({{"ETag", "\"quoted\""}, {"etag", "00000000000000000000000000000001"}}), (md5_pair{0, 0}));
}

// A strong tag names the same digest bare (a stock Swift) or in quotation
// marks (a Swift with its etag_quoter, RFC 7232); a weak one names no exact
// bytes.
TEST(FindEtag, ThirtyTwoHexDigitsBareOrQuotedAreTheDigestAndNothingElseIs) {
  // Both halves are equal, so these cases test the accepted form alone and do not depend on the
  // word order.
  const md5_pair digest{0x0123456789abcdefull, 0x0123456789abcdefull};
  struct tag_case {
    const char* value;
    md5_pair read;
  };
  // Blanks around the value are trimmed, and one matched pair of double quotes may enclose the
  // digits. A weak prefix, a quote on one side, doubled or single quotes, 31 or 33 digits, and a
  // blank or a "g" among the digits each give zeros.
  for (const tag_case& c : std::initializer_list<tag_case>{
           {"0123456789abcdef0123456789abcdef", digest},
           {"\"0123456789abcdef0123456789abcdef\"", digest},
           {" \"0123456789abcdef0123456789abcdef\" ", digest},
           {"W/\"0123456789abcdef0123456789abcdef\"", {0, 0}},
           {"\"0123456789abcdef0123456789abcdef", {0, 0}},
           {"0123456789abcdef0123456789abcdef\"", {0, 0}},
           {"\"\"0123456789abcdef0123456789abcdef\"\"", {0, 0}},
           {"'0123456789abcdef0123456789abcdef'", {0, 0}},
           {"0123456789abcdef0123456789abcde", {0, 0}},
           {"0123456789abcdef0123456789abcdef0", {0, 0}},
           {"", {0, 0}},
           {"\"\"", {0, 0}},
           {"0123456789abcdef0123456789abcdeg", {0, 0}},
           {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", {0, 0}},
           {"0123456789abcdef 123456789abcdef", {0, 0}},
       }) {
    EXPECT_EQ(find_etag({{"ETag", c.value}}), c.read) << c.value;
  }
  EXPECT_EQ(find_etag({}), (md5_pair{0, 0}));
  // The whole header name has to match: neither a longer name nor one that ends in "ETag" is
  // taken.
  EXPECT_EQ(find_etag({{"ETags", "0123456789abcdef0123456789abcdef"}, {"X-ETag", "0123456789abcdef0123456789abcdef"}}),
            (md5_pair{0, 0}));
}

// A large object's tag is no MD5 of the bytes a GET returns.
TEST(FindEtag, AManifestsTagIsNoDigest) {
  const char* const tag = "\"0123456789abcdef0123456789abcdef\"";
  struct manifest_case {
    std::vector<ov::Header> headers;
    bool manifest;
  };
  // For a static object the value decides, in any case shown here: "True" and "true" mark a
  // manifest, "False" does not. A dynamic one is marked by a header that names its segments.
  for (const manifest_case& c : std::initializer_list<manifest_case>{
           {{{"X-Static-Large-Object", "True"}, {"Etag", tag}}, true},
           {{{"x-static-large-object", "true"}, {"Etag", tag}}, true},
           {{{"X-Object-Manifest", "segments/big"}, {"Etag", tag}}, true},
           {{{"X-Static-Large-Object", "False"}, {"Etag", tag}}, false},
           {{{"Etag", tag}}, false},
       }) {
    EXPECT_EQ(ov::openstack::is_large_object_manifest(c.headers), c.manifest);
    // The tag itself is well formed in all five cases, so zeros can come only from the manifest
    // check.
    EXPECT_EQ(find_etag(c.headers) == (md5_pair{0, 0}), c.manifest);
  }
}

TEST(FindEtag, UpperCaseDigitsReadAsTheirValue) {
  EXPECT_EQ(find_etag({{"ETag", "D41D8CD98F00B204E9800998ECF8427E"}}),
            (md5_pair{0xe9800998ecf8427eull, 0xd41d8cd98f00b204ull}));
}

}  // namespace

namespace ov::openstack {
namespace {

TEST(FormatMd5, WritesTheSecondWordFirstInLowerCaseAndReadsBack) {
  struct written {
    md5_pair digest;
    const char* digits;
  };
  // Each word is padded to sixteen digits: 0xabc in the first word ends the text as "0abc" after
  // its zeros, and a second word of all ones fills the front half with "f".
  for (const auto& c : std::initializer_list<written>{
           {{0, 0}, "00000000000000000000000000000000"},
           {{0xabc, 0}, "00000000000000000000000000000abc"},
           {{0, ~0ULL}, "ffffffffffffffff0000000000000000"},
           {{0xfedcba9876543210ULL, 0x0123456789abcdefULL}, "0123456789abcdeffedcba9876543210"},
       }) {
    EXPECT_EQ(format_md5(c.digest), c.digits);
    EXPECT_EQ(parse_md5(c.digits), c.digest);
  }
}

}  // namespace
}  // namespace ov::openstack
