/*
 * Runs the object operations of a session against a fake platform, with the test playing the
 * server. Each test starts an operation, waits for the recorded request by its index, checks it,
 * then answers with reply or finish_transfer. The callback hands its arguments to a promise, and
 * the test reads them from the future. The token an operation returns is held in a local until
 * then, since letting go of it would abandon the request. The last test shows the other path,
 * where a bad name fails without a request.
 */
#include <gtest/gtest.h>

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
using ov::openstack::session;
using ov::test::completed;
using headers = std::vector<Header>;
using kind = ov::test::fake_plat::kind;

// The fixture's storage address and container. The expected object URLs are this, a slash, and the
// name.
const std::string base = "http://127.0.0.1:8080/v1/AUTH_alice/alice";

// Carries the three arguments of a transfer's callback through one promise. The defaults differ
// from the zeros of a failed transfer, so zeros in a result must have come from the callback.
struct transfer_result {
  int status = -1;
  long long length = -1;
  md5_pair etag{1, 1};
};

class Objects : public ::testing::Test {
 protected:
  // Declared before the session, which holds its address: members are destroyed in reverse order,
  // so the platform outlives the session.
  ov::test::fake_plat platform;
  session account{&platform, "AUTH_tk", "http://127.0.0.1:8080/v1/AUTH_alice", "alice"};
};

TEST_F(Objects, ACopyPutsTheDestinationFromTheSource) {
  std::promise<int> status;
  // Names come in already percent-encoded. The source goes into X-Copy-From as written, with only
  // the container put in front: docs/a%20b.txt gives alice/docs/a%20b.txt, neither decoded nor
  // encoded a second time.
  auto token = account.copy_object("docs/a%20b.txt", "docs/c.txt", [&status](int s) { status.set_value(s); });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, ov::http_method::put);
  EXPECT_EQ(request->url, base + "/docs/c.txt");
  // Comparing whole vectors also fixes the order of the headers and fails on an extra one.
  EXPECT_EQ(request->headers,
            (headers{{"X-Auth-Token", "AUTH_tk"}, {"Content-Length", "0"}, {"X-Copy-From", "alice/docs/a%20b.txt"}}));
  EXPECT_EQ(request->body, "");
  platform.reply(0, 201, {{"ETag", "x"}}, "body");
  // The future may be taken after the reply, because the promise keeps a value that was set
  // earlier.
  auto future = status.get_future();
  EXPECT_EQ(completed(future), 201);
}

TEST_F(Objects, AFolderIsAnEmptyPseudoFolderObjectWithItsLength) {
  std::promise<std::pair<int, std::string>> result;
  auto token = account.create_folder("photos/2024", [&result](int status, const headers& reply, std::string body) {
    // Header value and body are joined so that one string proves both arrived: tx1 and Length
    // Required give tx1Length Required.
    result.set_value({status, reply.empty() ? body : reply[0].value + body});
  });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, ov::http_method::put);
  // The closing slash is added by create_folder; the caller passed photos/2024 without it.
  EXPECT_EQ(request->url, base + "/photos/2024/");
  EXPECT_EQ(
      request->headers,
      (headers{{"X-Auth-Token", "AUTH_tk"}, {"Content-Type", "application/pseudo-folder"}, {"Content-Length", "0"}}));
  EXPECT_EQ(request->body, "");
  // An error status, to show that the headers and body of a refusal reach the caller as well.
  platform.reply(0, 411, {{"X-Trans-Id", "tx1"}}, "Length Required");
  auto future = result.get_future();
  EXPECT_EQ(completed(future), (std::pair<int, std::string>{411, "tx1Length Required"}));
}

// A delete, and the question whether an object is there, each hand on the
// raw status; a request the transport never sent is told apart from one cut
// off on the way.
TEST_F(Objects, ADeleteAndAHeadHandOnTheRawStatus) {
  using ask = ov::http_method;
  struct answer_case {
    ask method;
    int status;
    std::string body;
    int handed_on;
  };
  const std::string unsent(ov::unsent_request_text);
  // The unsent text counts only together with status 0. With 0 it turns into unsent_status, while
  // another text or none leaves 0; a real status such as 503 is handed on unchanged even if its
  // body holds that very text.
  const std::vector<answer_case> cases = {{ask::delete_, 204, "", 204},
                                          {ask::delete_, 404, "", 404},
                                          {ask::delete_, 0, "Connection closed", 0},
                                          {ask::delete_, 0, unsent, ov::unsent_status},
                                          {ask::head, 200, "", 200},
                                          {ask::head, 404, "", 404},
                                          {ask::head, 0, "", 0},
                                          {ask::head, 0, unsent, ov::unsent_status},
                                          {ask::delete_, 503, unsent, 503}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // A fresh platform for each case makes its request number 0 again.
    ov::test::fake_plat own;
    session other{&own, "t", "http://s", "c"};
    std::promise<int> status;
    auto done = [&status](int s) { status.set_value(s); };
    auto token = c.method == ask::head ? other.head_object("a b.txt", done) : other.delete_object("a b.txt", done);
    const auto request = own.wait_for_request(0);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, c.method);
    // The space stays as it was passed: the session does not encode names itself.
    EXPECT_EQ(request->url, "http://s/c/a b.txt");
    EXPECT_EQ(request->headers, (headers{{"X-Auth-Token", "t"}}));
    own.reply(0, c.status, {}, c.body);
    auto future = status.get_future();
    EXPECT_EQ(completed(future), c.handed_on);
  }
}

TEST_F(Objects, AnUploadSendsTheFileWithItsTypeAndReportsTheEtag) {
  std::vector<Progress> seen;
  std::promise<transfer_result> result;
  // The braces after the content type are the prefix and suffix that the platform finds in
  // request->copy. They are not sent as headers.
  auto token = account.upload_object(
      "docs/r.pdf", "/tmp/local/r.pdf", "application/pdf", {"/c/", ".PDF"}, [&seen](Progress p) { seen.push_back(p); },
      [&result](int status, long long length, md5_pair etag) {
        result.set_value({status, length, etag});
      });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->what, kind::upload);
  EXPECT_EQ(request->method, ov::http_method::put);
  EXPECT_EQ(request->url, base + "/docs/r.pdf");
  EXPECT_EQ(request->path, "/tmp/local/r.pdf");
  EXPECT_EQ(request->headers, (headers{{"X-Auth-Token", "AUTH_tk"}, {"Content-Type", "application/pdf"}}));
  EXPECT_EQ(request->copy.prefix, "/c/");
  EXPECT_EQ(request->copy.suffix, ".PDF");
  platform.progress(0, {5, 10});
  platform.progress(0, {10, 10});
  // The header name is in lower case here and written ETag in the download test; both must be
  // found.
  platform.finish_transfer(0, 201, {{"etag", "0123456789abcdeffedcba9876543210"}}, 10);
  auto future = result.get_future();
  const auto got = completed(future);
  EXPECT_EQ(got.status, 201);
  EXPECT_EQ(got.length, 10);
  // The 32 hex digits are split in the middle and the halves swap places: the last 16 digits are
  // the first member, the first 16 the second.
  EXPECT_EQ(got.etag, (md5_pair{0xfedcba9876543210ull, 0x0123456789abcdefull}));
  // Both progress reports were made before the transfer finished, so they are in seen once the
  // result has arrived.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].done, 5);
  EXPECT_EQ(seen[1].total, 10);
}

TEST_F(Objects, AnUploadWithoutContentTypeSendsNone) {
  // An empty content type leaves the header out altogether instead of sending it with an empty
  // value.
  auto token = account.upload_object(
      "a", "/tmp/a", "", {}, [](Progress) {}, [](int, long long, md5_pair) {});
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->headers, (headers{{"X-Auth-Token", "AUTH_tk"}}));
}

TEST_F(Objects, ADownloadPassesTheExpectedSizeAndDigest) {
  std::promise<transfer_result> result;
  // Two different halves, so that a mix-up of their order would show.
  const md5_pair expected{0x1111ull, 0x2222ull};
  auto token = account.download_object(
      "docs/a%20b.jpg", "/cache/x.JPG", 4096, expected, [](Progress) {},
      [&result](int status, long long length, md5_pair etag) {
        result.set_value({status, length, etag});
      });
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->what, kind::download);
  EXPECT_EQ(request->url, base + "/docs/a%20b.jpg");
  EXPECT_EQ(request->path, "/cache/x.JPG");
  EXPECT_EQ(request->headers, (headers{{"X-Auth-Token", "AUTH_tk"}}));
  // Size and digest travel beside the request for the platform to use; the header check above
  // shows that the server is not told of them.
  EXPECT_EQ(request->expected_size, 4096u);
  EXPECT_EQ(request->hash, expected);
  // A Swift that follows RFC 7232 quotes its tags.
  platform.finish_transfer(0, 206, {{"ETag", "\"0123456789abcdeffedcba9876543210\""}}, 1000);
  auto future = result.get_future();
  const auto got = completed(future);
  // 1000 bytes with status 206 are handed on as they are, although 4096 were expected: the session
  // does not turn the difference into a status of its own.
  EXPECT_EQ(got.status, 206);
  EXPECT_EQ(got.length, 1000);
  // The quotes are taken off before the digits are read, so the pair equals that of a bare tag.
  EXPECT_EQ(got.etag, (md5_pair{0xfedcba9876543210ull, 0x0123456789abcdefull}));
}

// When the upload's reply names no MD5, the platform learns it from the
// object's own entry of a one-entry listing from its name on.
TEST_F(Objects, AnUploadSaysWhereTheStoredDigestIsListed) {
  auto token = account.upload_object(
      "docs/a%20b%26c.txt", "/tmp/a", "", {}, [](Progress) {}, [](int, long long, md5_pair) {});
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  // The slash of the name becomes %2F, but escapes already there stay: %20 does not become %2520.
  // The prefix thus stands for docs/a b&c.txt.
  EXPECT_EQ(request->check.listing_url, base + "?format=json&limit=1&prefix=docs%2Fa%20b%26c.txt");
  ASSERT_TRUE(request->check.md5_in_listing);
  const auto& read = request->check.md5_in_listing;
  // The reader compares the decoded name, docs/a b&c.txt, with the entry's name and returns its
  // hash.
  EXPECT_EQ(read(R"([{"bytes": 3, "hash": "0123456789abcdeffedcba9876543210", "name": "docs/a b&c.txt"}])"),
            "0123456789abcdeffedcba9876543210");
  // JSON escapes in the name are decoded before the comparison, and upper-case digits come back in
  // lower case.
  EXPECT_EQ(read(R"([{"hash": "0123456789ABCDEFFEDCBA9876543210", "name": "docs\/a b\u0026c.txt"}])"),
            "0123456789abcdeffedcba9876543210");
  // A prefix also matches longer names, so the single entry may belong to another object. Its
  // digest must not be taken for this one's; the answer is empty.
  EXPECT_EQ(read(R"([{"hash": "0123456789abcdeffedcba9876543210", "name": "docs/a b&c.txt.bak"}])"), "");
  EXPECT_EQ(read(R"([{"hash": "not a digest", "name": "docs/a b&c.txt"}])"), "");
  EXPECT_EQ(read("[]"), "");
  EXPECT_EQ(read("<html>"), "");
}

TEST_F(Objects, ATransferThatFailsBeforeAnyReplyGivesStatusZero) {
  std::promise<transfer_result> result;
  auto token = account.download_object(
      "a", "/cache/a", 0, {0, 0}, [](Progress) {},
      [&result](int status, long long length, md5_pair etag) {
        result.set_value({status, length, etag});
      });
  // Waits until the platform has the request, so that the cancel meets one that is under way.
  platform.wait_for_request(0);
  // A cancel still runs the callback, once, with zeros for status, length and digest.
  token->cancel();
  auto future = result.get_future();
  const auto got = completed(future);
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.length, 0);
  EXPECT_EQ(got.etag, (md5_pair{0, 0}));
}

// The transport would resolve the dot segments and act on another object:
// no request goes out, and the operation fails at once.
TEST_F(Objects, ANameWithADotSegmentIsNeverSent) {
  std::vector<int> statuses;
  auto status = [&statuses](int s) { statuses.push_back(s); };
  auto transfer = [&statuses](int s, long long, md5_pair) { statuses.push_back(s); };
  // A refused operation returns a null token and still calls back with status 0.
  EXPECT_FALSE(account.delete_object("a/../victim.txt", status));
  EXPECT_FALSE(account.head_object("a/./x.txt", status));
  EXPECT_FALSE(account.copy_object("./photo.txt", "b.txt", status));
  // The destination is checked as well as the source, and escaped dots count as dots: %2E%2E is
  // the same segment as two plain ones.
  EXPECT_FALSE(account.copy_object("b.txt", "a/%2E%2E/victim.txt", status));
  EXPECT_FALSE(
      account.create_folder("../outside", [&statuses](int s, const headers&, std::string) { statuses.push_back(s); }));
  // An empty segment, from two slashes in a row, is refused in the same way.
  EXPECT_FALSE(account.upload_object(
      "a//b.txt", "/l/b.txt", "text/plain", {}, [](Progress) {}, transfer));
  EXPECT_FALSE(account.download_object(
      "./photo.txt", "/cache/p.TXT", 3, {1, 2}, [](Progress) {}, transfer));
  // Compared before the drain: the seven callbacks have already run by the time their calls
  // return.
  EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0, 0, 0, 0, 0}));
  // Drained before counting, so that a request still on its way would be seen.
  platform.drain();
  EXPECT_EQ(platform.request_count(), 0u);
}

}  // namespace
