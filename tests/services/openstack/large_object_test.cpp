/*
 * Checks the functions that read facts about large objects out of replies, without any network.
 * read_large_object classifies a HEAD, split_manifest and read_static_segments name the segments
 * of a dynamic and a static object, segment_folder turns a prefix into a folder, and
 * bulk_delete_status judges a delete's reply. The name readers refuse what is not a plain
 * container and object, and the static one refuses a whole list for a single bad entry.
 */
#include "services/openstack/large_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ov::Header;
using ov::openstack::bulk_delete_status;
using ov::openstack::large_object_facts;
using ov::openstack::large_object_kind;
using ov::openstack::md5_pair;
using ov::openstack::parse_md5;
using ov::openstack::read_large_object;
using ov::openstack::read_static_segments;
using ov::openstack::segment_folder;
using ov::openstack::segment_name;
using ov::openstack::split_manifest;

// The manifest cases send it in quotation marks and expect the value parsed from the bare digits,
// so the quotes must be stripped on the way.
const std::string tag = "70dd6ac6a2f4f954ee77f5538b3a5628";

TEST(LargeObject, AHeadOfEachKindSaysWhatItIs) {
  // The expected size is -1 when the length is unknown, which keeps an unknown length apart from a
  // truly empty file with size 0.
  struct head_case {
    const char* what;
    std::vector<Header> headers;
    large_object_kind kind;
    long long size;
    md5_pair tag;
    std::string manifest;
  };
  // A manifest keeps its tag here, whereas find_etag reports none for the same headers. A length
  // must be a number to its end: "12a" gives -1, not 12. A static flag of "false" leaves the kind
  // at none.
  const std::vector<head_case> cases = {
      {"dynamic, quoted tag",
       {{"Content-Length", "3500000"}, {"X-Object-Manifest", "c_segments/big/"}, {"Etag", "\"" + tag + "\""}},
       large_object_kind::dynamic_manifest, 3500000, parse_md5(tag), "c_segments/big/"},
      {"static, header names in other cases",
       {{"content-length", "500000"}, {"x-static-large-object", "True"}, {"ETAG", "\"" + tag + "\""}},
       large_object_kind::static_manifest, 500000, parse_md5(tag), ""},
      {"a truly empty file",
       {{"Content-Length", "0"}, {"Etag", "d41d8cd98f00b204e9800998ecf8427e"}},
       large_object_kind::none, 0, parse_md5("d41d8cd98f00b204e9800998ecf8427e"), ""},
      {"static false is plain", {{"X-Static-Large-Object", "false"}}, large_object_kind::none, -1, {0, 0}, ""},
      {"no length, no tag", {{"X-Object-Manifest", "c/p"}}, large_object_kind::dynamic_manifest, -1, {0, 0}, "c/p"},
      {"a length that is no number", {{"Content-Length", "12a"}}, large_object_kind::none, -1, {0, 0}, ""},
  };
  for (const auto& c : cases) {
    const large_object_facts facts = read_large_object(c.headers);
    EXPECT_EQ(facts.kind, c.kind) << c.what;
    EXPECT_EQ(facts.size, c.size) << c.what;
    EXPECT_EQ(facts.tag, c.tag) << c.what;
    EXPECT_EQ(facts.manifest, c.manifest) << c.what;
  }
}

// Only a plain name of this account is followed: the transport resolves dot
// segments (decoded too) outside it, and the store reads a "/" in the
// container as the start of an object name.
TEST(LargeObject, AManifestNamesAPlainContainerAndAPlainPrefix) {
  struct manifest_case {
    const char* value;
    bool named;
    const char* container;
    const char* prefix;
  };
  // The value is cut at its first slash, so "c/a/big" gives "c" and "a/big", and both parts are
  // percent-decoded. The checks apply to the decoded text: "%2E%2E" is refused like "..", and
  // "c%2Fd" because its container would hold a slash. One slash at the end of the prefix is
  // allowed; an empty segment inside or at the front is not.
  const std::vector<manifest_case> cases = {
      {"m50@example.com_segments/dlo.bin/", true, "m50@example.com_segments", "dlo.bin/"},
      {"c/a%20b/1", true, "c", "a b/1"},
      {" c/p ", true, "c", "p"},
      {"c/a/big", true, "c", "a/big"},
      {"c/", false, "", ""},
      {"/p", false, "", ""},
      {"nothing", false, "", ""},
      {"c%2Fd/p", false, "", ""},
      {"../AUTH_other/p", false, "", ""},
      {"%2E%2E/AUTH_other", false, "", ""},
      {"%2e%2E/p", false, "", ""},
      {"./p", false, "", ""},
      {"c/a/../b", false, "", ""},
      {"c/a/%2E%2E/b", false, "", ""},
      {"c/./p", false, "", ""},
      {"c/a//b", false, "", ""},
      {"c//p", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string container, prefix;
    EXPECT_EQ(split_manifest(c.value, container, prefix), c.named) << c.value;
    // The output strings mean something only after a true result, so for a refused value they are
    // not looked at.
    if (!c.named) continue;
    EXPECT_EQ(container, c.container) << c.value;
    EXPECT_EQ(prefix, c.prefix) << c.value;
  }
}

// As the swift command line lists a dynamic object's segments for its
// delete: a GET of "a/big" serves "a/bigger.txt" too, the delete never
// takes it.
TEST(LargeObject, ADynamicOnesSegmentsAreTakenFromItsPrefixAsAFolder) {
  // A slash is added unless the prefix already ends in one. Even "p-" becomes "p-/", so names that
  // merely begin with "p-" are not taken for its segments.
  EXPECT_EQ(segment_folder("a/big"), "a/big/");
  EXPECT_EQ(segment_folder("dlo.bin/"), "dlo.bin/");
  EXPECT_EQ(segment_folder("p-"), "p-/");
}

TEST(LargeObject, AStaticManifestListsItsSegmentsInThisAccount) {
  struct read_case {
    const char* what;
    std::string body;
    bool readable;
    std::vector<segment_name> segments;
  };
  const std::vector<read_case> cases = {
      {"two segments, names escaped as the store writes them",
       R"([{"name": "/c_segments/big.iso/0", "bytes": 3, "hash": "x", "content_type": "a/b"},)"
       R"( {"name": "\/c_segments\/caf\u00e9 1", "bytes": 3, "hash": "y", "last_modified": "2026"}])",
       true, {{"c_segments", "big.iso/0"}, {"c_segments", "caf\xc3\xa9 1"}}},
      {"bytes kept in the manifest and a nested one name nothing",
       R"([{"data": "AAE="}, {"name": "/s/inner", "sub_slo": true}, {"name": "/s/p", "range": "0-9"}])", true,
       {{"s", "p"}}},
      {"a user's own container is named as any other", R"([{"name": "/c/own/s1"}])", true, {{"c", "own/s1"}}},
      {"the store keeps names decoded: an escape is part of one", R"([{"name": "/%2E%2E/x"}])", true,
       {{"%2E%2E", "x"}}},
      {"an empty list", "[]", true, {}},
      {"a container of dots", R"([{"name": "/s/p"}, {"name": "/../AUTH_other/x"}])", false, {}},
      {"a container of one dot", R"([{"name": "/./x"}])", false, {}},
      {"a segment with a dot segment", R"([{"name": "/s/a/../b"}])", false, {}},
      {"a segment without a container", R"([{"name": "s1"}])", false, {}},
      {"a container without a segment", R"([{"name": "/s"}])", false, {}},
      {"an empty container", R"([{"name": "//s1"}])", false, {}},
      {"an escaped NUL", R"([{"name": "/s/a\u0000b"}])", false, {}},
      {"an entry with no name", R"([{"bytes": 3}])", false, {}},
      {"a list of strings", R"(["/s/p"])", false, {}},
      {"no list", R"({"name": "/s/p"})", false, {}},
      {"cut short", R"([{"name": "/s/p"}, {"name": "/s/)", false, {}},
      {"nothing", "", false, {}},
  };
  for (const auto& c : cases) {
    // Starts with a stray entry, so a readable list must replace the contents and not append; the
    // case of the empty list depends on it.
    std::vector<segment_name> segments{{"left", "over"}};
    EXPECT_EQ(read_static_segments(c.body, segments), c.readable) << c.what;
    if (c.readable) {
      EXPECT_EQ(segments, c.segments) << c.what;
    }
  }
}

TEST(LargeObject, ABulkDeleteCountsOnlyWhenItsBodySaysEveryObjectWent) {
  // The last field is the status expected for the whole delete, which can differ from the HTTP
  // status in the first.
  struct bulk_case {
    int status;
    const char* body;
    int whole;
  };
  // An HTTP 200 says only that the reply came, so the body decides. An inner "400 Bad Request"
  // gives 400; an inner 200 with entries under Errors gives 502; a body that is not JSON, or has
  // no Errors list, gives 0. Objects not found do not spoil a success, since they are gone as
  // well. Any other HTTP status shown here passes through unchanged.
  const std::vector<bulk_case> cases = {
      {200, R"({"Response Status": "200 OK", "Response Body": "", "Number Deleted": 3, "Number Not Found": 0, "Errors": []})", 200},
      {200, R"({"Number Not Found": 1, "Errors": [], "Response Status": "200 OK"})", 200},
      {200, R"({"Response Status": "400 Bad Request", "Errors": [["/c/s1", "409 Conflict"]]})", 400},
      {200, R"({"Response Status": "200 OK", "Errors": [["/c/s1", "500 Internal Error"]]})", 502},
      {200, "Number Deleted: 3\nResponse Status: 200 OK\nErrors:\n", 0},
      {200, R"({"Response Status": "200 OK"})", 0},
      {401, "", 401},
      {0, "", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(bulk_delete_status(c.status, c.body), c.whole) << c.body;
}

}  // namespace
