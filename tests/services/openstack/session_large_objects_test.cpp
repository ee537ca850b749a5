// A storage session's requests for large objects: what a HEAD tells, a
// static manifest read, and deletes that take the segments the caller
// chose, each against a recording platform.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "services/openstack/session.h"
#include "services/platform/unsent_request.h"
#include "support/fake_plat.h"

namespace {

using ov::Header;
using ov::Progress;
using ov::openstack::md5_pair;
using ov::openstack::segment_name;
using ov::openstack::session;
using ov::test::completed;
using headers = std::vector<Header>;
using kind = ov::test::fake_plat::kind;

// The account's root. Bulk deletes and segment listings are addressed from here, while the
// session's own objects live one level down in its container.
const std::string storage = "http://127.0.0.1:8080/v1/AUTH_alice";
const std::string base = storage + "/alice";
// The least a bulk delete's body must say to count as complete: an inner status of 200 and an
// empty list of errors.
const std::string bulk_ok = R"({"Response Status": "200 OK", "Errors": []})";

// Gives each test a session on the container "alice" and the platform that records its requests.
// The platform comes first because the session takes its address. Requests are numbered from 0 in
// the order they are sent, and a test answers each one by that number.
class LargeObjects : public ::testing::Test {
 protected:
  ov::test::fake_plat platform;
  session account{&platform, "AUTH_tk", storage, "alice"};
};

TEST_F(LargeObjects, AManifestIsCopiedItselfNotItsContent) {
  std::promise<int> status;
  // The target name is passed already encoded and goes into the URL unchanged; a second encoding
  // would turn its "%20" into "%2520".
  auto token = account.copy_manifest("big.iso", "new%20name.iso", [&status](int s) { status.set_value(s); });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, ov::http_method::put);
  EXPECT_EQ(request->url, base + "/new%20name.iso?multipart-manifest=get");
  // The copy is made by the store: the PUT has no content of its own, and X-Copy-From names the
  // source with its container.
  EXPECT_EQ(request->headers,
            (headers{{"X-Auth-Token", "AUTH_tk"}, {"Content-Length", "0"}, {"X-Copy-From", "alice/big.iso"}}));
  platform.reply(0, 201);
  // Taking the future after the reply is fine, since the promise keeps a value that was set
  // earlier.
  auto future = status.get_future();
  EXPECT_EQ(completed(future), 201);
}

TEST_F(LargeObjects, AHeadTellsWhetherAnEmptyFileIsADynamicLargeObject) {
  std::promise<std::pair<int, ov::openstack::large_object_facts>> result;
  auto token = account.inspect_object("dlo.bin", [&result](int s, ov::openstack::large_object_facts facts) {
    result.set_value({s, facts});
  });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, ov::http_method::head);
  EXPECT_EQ(request->url, base + "/dlo.bin");
  EXPECT_EQ(request->headers, (headers{{"X-Auth-Token", "AUTH_tk"}}));
  // The length is 6 * 2^30, which does not fit in 32 bits, so a narrower type on the way would
  // show up in the size below.
  platform.reply(0, 200, {{"X-Object-Manifest", "alice_segments/dlo.bin/"}, {"Content-Length", "6442450944"}});
  auto future = result.get_future();
  const auto got = completed(future);
  EXPECT_EQ(got.first, 200);
  EXPECT_EQ(got.second.kind, ov::openstack::large_object_kind::dynamic_manifest);
  EXPECT_EQ(got.second.size, 6442450944LL) << "a length past any in-memory bound is a fact, not a body";
}

TEST_F(LargeObjects, ALargeObjectsDownloadNamesTheTagItsReplyMustCarry) {
  std::promise<int> status;
  const md5_pair tag = ov::openstack::parse_md5("70dd6ac6a2f4f954ee77f5538b3a5628");
  // Size and tag come from the caller, who learned them beforehand. They have to reach the
  // platform's request as its expected size and hash, with the large object flag set.
  auto token = account.download_large_object(
      "big.iso", "/cache/x.ISO", 3500000, tag, [](Progress) {},
      [&status](int s, long long, md5_pair) { status.set_value(s); });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->what, kind::download);
  EXPECT_TRUE(request->large_object);
  EXPECT_EQ(request->hash, tag);
  EXPECT_EQ(request->expected_size, 3500000u);
  platform.finish_transfer(0, 200, {{"X-Static-Large-Object", "True"}}, 3500000);
  auto future = status.get_future();
  EXPECT_EQ(completed(future), 200);
}

// Collects the callback's three arguments so that one promise can carry them. The default status
// of -2 matches none of the expected ones, so an untouched result cannot pass.
struct manifest_result {
  int status = -2;
  bool readable = false;
  std::vector<segment_name> segments;
};

// Its segments as read_static_segments finds them (large_object_test),
// only from a reply that says it is a static manifest.
TEST_F(LargeObjects, AStaticManifestIsReadForTheSegmentsItLists) {
  const headers slo = {{"X-Static-Large-Object", "True"}, {"Content-Type", "application/json; charset=utf-8"}};
  const std::string listed = R"([{"name": "/alice_segments/big.iso/0", "bytes": 3, "hash": "x"}])";
  struct read_case {
    const char* what;
    int status;
    headers reply_headers;
    std::string body;
    bool readable;
    std::vector<segment_name> segments;
  };
  // The first and third cases share a status and a body and differ only in the headers: without
  // the static flag the same list is not read. An HTTP status of 200 therefore does not mean
  // readable, and the callback reports the two separately.
  const std::vector<read_case> cases = {
      {"a manifest", 200, slo, listed, true, {{"alice_segments", "big.iso/0"}}},
      {"a manifest that names outside the account", 200, slo, R"([{"name": "/../AUTH_bob/x"}])", false, {}},
      {"an object that is no static manifest (any more)", 200, {}, listed, false, {}},
      {"gone", 404, {}, "", false, {}},
  };
  for (const auto& c : cases) {
    // Each case has a platform of its own, so its request is always number 0.
    ov::test::fake_plat each;
    session on{&each, "AUTH_tk", storage, "alice"};
    std::promise<manifest_result> result;
    // As with the copy, the object's name is passed in already encoded.
    auto token = on.read_static_manifest("big%20one.iso",
                                         [&result](int status, bool readable, std::vector<segment_name> segments) {
                                           result.set_value({status, readable, std::move(segments)});
                                         });
    const auto request = each.wait_for_request(0);
    ASSERT_TRUE(request) << c.what;
    EXPECT_EQ(request->method, ov::http_method::get) << c.what;
    // The query asks for the manifest itself; a plain GET would return the content of the joined
    // segments.
    EXPECT_EQ(request->url, base + "/big%20one.iso?multipart-manifest=get") << c.what;
    EXPECT_EQ(request->headers, (headers{{"X-Auth-Token", "AUTH_tk"}})) << c.what;
    each.reply(0, c.status, c.reply_headers, c.body);
    auto future = result.get_future();
    const auto got = completed(future);
    EXPECT_EQ(got.status, c.status) << c.what;
    EXPECT_EQ(got.readable, c.readable) << c.what;
    EXPECT_EQ(got.segments, c.segments) << c.what;
  }
}

TEST_F(LargeObjects, AStaticOneGoesManifestFirstThenTheSegmentsGivenInBulkRequestsOfAThousand) {
  std::vector<segment_name> segments;
  // One more than a thousand, the least that forces a second bulk request. The blank in the names
  // shows that segment names are given plain and encoded by the session, unlike the object's own
  // name.
  for (int i = 0; i < 1001; ++i) segments.push_back({"alice_segments", "big iso/" + std::to_string(i)});
  std::promise<int> status;
  auto token = account.delete_static_object("big.iso", segments, [&status](int s) { status.set_value(s); });
  auto manifest = platform.wait_for_request(0);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->method, ov::http_method::delete_);
  EXPECT_EQ(manifest->url, base + "/big.iso") << "the manifest alone: the store would take every segment it lists";
  // The manifest's delete is answered before any segment is asked for, which is the order that
  // never leaves a manifest pointing at deleted segments.
  platform.reply(0, 204);
  auto first = platform.wait_for_request(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->method, ov::http_method::post);
  EXPECT_EQ(first->url, storage + "/?bulk-delete");
  EXPECT_EQ(first->headers,
            (headers{{"X-Auth-Token", "AUTH_tk"}, {"Content-Type", "text/plain"}, {"Accept", "application/json"}}));
  // Each line is 28 characters with its newline, so 56 cover exactly the first two segments.
  EXPECT_EQ(first->body.substr(0, 56), "/alice_segments/big%20iso/0\n/alice_segments/big%20iso/1\n");
  // Every line ends in a newline, the last one too, so the newlines count the objects.
  EXPECT_EQ(std::count(first->body.begin(), first->body.end(), '\n'), 1000);
  platform.reply(1, 200, {}, bulk_ok);
  auto second = platform.wait_for_request(2);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "/alice_segments/big%20iso/1000\n");
  platform.reply(2, 200, {}, bulk_ok);
  auto future = status.get_future();
  // The caller gets the status of the manifest's delete, not the 200 of the bulk requests.
  EXPECT_EQ(completed(future), 204);
  EXPECT_EQ(platform.request_count(), 3u);
}

TEST_F(LargeObjects, ADynamicOneGoesManifestFirstThenWhatTheFilterLetsGoOfEachPageOfItsFolder) {
  std::promise<int> status;
  // The filter returns true for a name that may be deleted. This one holds back whatever starts
  // with "dlo x/2", which covers both "dlo x/2" and "dlo x/20".
  auto token = account.delete_dynamic_object(
      "dlo.bin", "alice_segments", "dlo x/", [](const std::string& name) { return name.rfind("dlo x/2", 0) != 0; },
      [&status](int s) { status.set_value(s); });
  auto manifest = platform.wait_for_request(0);
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->method, ov::http_method::delete_);
  EXPECT_EQ(manifest->url, base + "/dlo.bin");
  platform.reply(0, 204);
  auto page = platform.wait_for_request(1);
  ASSERT_TRUE(page);
  // The prefix ends in a slash, so the listing stays inside the folder, and both the blank and the
  // slash are encoded in the query.
  EXPECT_EQ(page->url, storage + "/alice_segments?format=plain&prefix=dlo%20x%2F");
  EXPECT_EQ(page->headers, (headers{{"X-Auth-Token", "AUTH_tk"}}));
  platform.reply(1, 200, {}, "dlo x/1\ndlo x/2\n");
  auto bulk = platform.wait_for_request(2);
  ASSERT_TRUE(bulk);
  EXPECT_EQ(bulk->method, ov::http_method::post);
  EXPECT_EQ(bulk->url, storage + "/?bulk-delete");
  EXPECT_EQ(bulk->body, "/alice_segments/dlo%20x/1\n") << "the name another manifest uses stays";
  platform.reply(2, 200, {}, bulk_ok);
  auto next = platform.wait_for_request(3);
  ASSERT_TRUE(next);
  // The marker is the last name listed, though the filter kept it. Continuing from the last
  // deleted name, "dlo x/1", would list "dlo x/2" again.
  EXPECT_EQ(next->url, storage + "/alice_segments?format=plain&prefix=dlo%20x%2F&marker=dlo%20x%2F2");
  platform.reply(3, 200, {}, "dlo x/20\n");
  auto last = platform.wait_for_request(4);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->url, storage + "/alice_segments?format=plain&prefix=dlo%20x%2F&marker=dlo%20x%2F20")
      << "a page of kept names sends no delete";
  // A page without names ends the walk.
  platform.reply(4, 204);
  auto future = status.get_future();
  EXPECT_EQ(completed(future), 204);
  // One manifest delete, three pages and one bulk delete make five.
  EXPECT_EQ(platform.request_count(), 5u);
}

// Whatever stops the segments' deletes, the file is gone with its manifest;
// one whose manifest stays keeps every segment.
TEST_F(LargeObjects, EachKindStopsAtTheFirstDeleteThatFails) {
  const auto take_all = [](const std::string&) { return true; };
  // Statuses and bodies run in parallel, one of each for every expected request, so both lists
  // need the same length. The last field is what the caller is told.
  struct stop_case {
    const char* what;
    bool dynamic;
    std::vector<int> statuses;  // of each request in turn
    std::vector<std::string> bodies;
    int status;
  };
  // A manifest refused with 403 ends everything after one request. A 404 does not: the file is
  // gone already, so its folder is still listed, and 404 is what gets reported. Once the manifest
  // is deleted, a failed bulk delete, a failed page or a page with foreign names stops the work
  // but leaves the result at 204.
  const std::vector<stop_case> cases = {
      {"static: the manifest refused", false, {403}, {""}, 403},
      {"dynamic: the manifest refused", true, {403}, {""}, 403},
      {"static: a bulk delete refused",
       false,
       {204, 200},
       {"", R"({"Response Status": "400 Bad Request", "Errors": [["/s/p", "409 Conflict"]]})"},
       204},
      {"dynamic: a page not listed", true, {204, 503}, {"", ""}, 204},
      {"dynamic: a page of names outside the folder", true, {204, 200}, {"", "other/1\n"}, 204},
      {"dynamic: gone already, then nothing left", true, {404, 204}, {"", ""}, 404},
  };
  for (const auto& c : cases) {
    ov::test::fake_plat each;
    session on{&each, "AUTH_tk", storage, "alice"};
    std::promise<int> status;
    auto done = [&status](int s) { status.set_value(s); };
    auto token = c.dynamic ? on.delete_dynamic_object("dlo.bin", "alice_segments", "dlo/", take_all, done)
                           : on.delete_static_object("big.iso", {{"alice_segments", "big.iso/0"}}, done);
    // Waiting for each request before answering it proves that the session goes on after the
    // earlier replies.
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      ASSERT_TRUE(each.wait_for_request(i)) << c.what << " " << i;
      each.reply(i, c.statuses[i], {}, c.bodies[i]);
    }
    auto future = status.get_future();
    EXPECT_EQ(completed(future), c.status) << c.what;
    each.drain();
    // Compared after the drain, so a request sent beyond the last expected one makes the case
    // fail.
    EXPECT_EQ(each.request_count(), c.statuses.size()) << c.what;
  }
}

// A container the transport would resolve out of the account, or the store
// read as a container and an object, is not followed: the manifest alone.
TEST_F(LargeObjects, SegmentsOutsideThePlainNamesOfTheAccountAreNeverAsked) {
  // A dot segment, an empty name and a name with a slash each stand for a container that must not
  // be put into a URL.
  for (const char* container : {"..", ".", "", "a/b"}) {
    ov::test::fake_plat each;
    session on{&each, "AUTH_tk", storage, "alice"};
    std::promise<int> status;
    // The filter is left empty because no page is ever listed here for it to judge.
    auto token = on.delete_dynamic_object("dlo.bin", container, "p/", {}, [&status](int s) { status.set_value(s); });
    auto manifest = each.wait_for_request(0);
    ASSERT_TRUE(manifest) << container;
    EXPECT_EQ(manifest->url, base + "/dlo.bin") << container;
    each.reply(0, 204);
    auto future = status.get_future();
    // Leaving the segments alone is not reported as a failure: the caller still gets the
    // manifest's 204.
    EXPECT_EQ(completed(future), 204) << container;
    each.drain();
    // The manifest's delete is the one request; neither a listing nor a bulk delete follows it.
    EXPECT_EQ(each.request_count(), 1u) << container;
  }
}

}  // namespace
