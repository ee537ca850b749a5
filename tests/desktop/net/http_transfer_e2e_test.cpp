// The transport against the real Swift of the local service: uploads, whole
// and resumed downloads guarded by the object's entity tag, and Swift's own
// error replies reaching the caller.

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "desktop/net/http_reader.h"
#include "desktop/net/http_writer.h"
#include "net_test_support.h"
#include "support/http_client.h"
#include "support/local_service.h"

namespace ov::test {
namespace {

// Gives lowercase hex digits, the form in which the tests compare it with a tag from etag_digits.
std::string md5_hex(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Md5).toHex().toStdString();
}

// Compares names without regard to case and returns the first match. A missing header and one with
// an empty value both give an empty string.
std::string header_value(const std::vector<Header>& headers, const std::string& name) {
  for (const Header& h : headers)
    if (lower_ascii(h.name) == lower_ascii(name)) return h.value;
  return {};
}

// GoogleTest builds a new fixture for each test, so each one has its own user, token and objects.
// Members are destroyed in reverse order, so the cancellation tokens go before the reader and
// writer that issued them.
class http_transfer_e2e : public ::testing::Test {
 protected:
  void SetUp() override {
    user = service.create_user();
    const auto reply = service.identity_sign_in(user.email, user.password);
    ASSERT_EQ(reply.status, 200) << reply.error << reply.body;
    // Cuts the token out of the reply text without a JSON parser. The search for the id begins at
    // the token object, so an id earlier in the reply is passed over. In "token":{"id":"abc" the
    // offset of 6 skips "id":" and the value runs to the next quote, giving abc. The match is
    // exact, so the reply must have no spaces around the colons.
    const std::string marker = "\"token\":{";
    const std::size_t token_at = reply.body.find(marker);
    ASSERT_NE(token_at, std::string::npos) << reply.body;
    const std::size_t id_at = reply.body.find("\"id\":\"", token_at);
    ASSERT_NE(id_at, std::string::npos) << reply.body;
    const std::size_t begin = id_at + 6;
    token = reply.body.substr(begin, reply.body.find('"', begin) - begin);
    dir = net_scratch_dir();
    content.resize(1536 * 1024);
    // The bytes depend on their position, so data written at a wrong offset shows up in the
    // comparison. Without the i / 977 term the pattern would repeat every 251 bytes; with it, byte
    // 977 is 229 where it would have been 228.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 977) % 251);
    // The object name is already percent-encoded, while the container name is encoded here.
    object_url = user.storage_url + "/" + http_client::encode(user.container) + "/photos/big%20one.bin";
  }

  std::vector<Header> auth() const { return {{"X-Auth-Token", token}}; }

  // Puts the bytes through the transport's own upload; returns the MD5 that
  // Swift's tag names.
  std::string upload(const std::string& bytes) {
    const std::string source = dir + "/upload.bin";
    write_file(source, bytes);
    auto outcome = std::make_shared<transfer_outcome>();
    auto t = writer.upload(http_method::put, object_url, source, auth(), {}, {}, record_transfer(outcome));
    EXPECT_TRUE(spin_until([&] { return outcome->call_count() > 0; }, 60000));
    EXPECT_EQ(outcome->status, 201);
    EXPECT_EQ(outcome->count, static_cast<long long>(bytes.size()));
    return etag_digits(header_value(outcome->headers, "Etag"));
  }

  // Returns without waiting, so a test can start a second download while the first is pending. The
  // token goes into the fixture's list because it has to outlive this call.
  std::shared_ptr<transfer_outcome> download(const std::string& local, unsigned long long size,
                                             const std::string& etag) {
    auto outcome = std::make_shared<transfer_outcome>();
    tokens.push_back(reader.download(object_url, local, auth(), size, etag, record_transfer(outcome)));
    return outcome;
  }

  // A fatal assertion needs a void function and leaves only that function. After a timeout the
  // calling test goes on to its own checks.
  static void wait_done(const std::shared_ptr<transfer_outcome>& outcome) {
    ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }, 60000));
  }

  local_service service;
  local_service::user user;
  std::string token;
  std::string dir;
  std::string content;
  std::string object_url;
  http_writer writer{QCoreApplication::instance()};
  http_reader reader{QCoreApplication::instance()};
  std::vector<std::shared_ptr<CancellationToken>> tokens;
};

TEST_F(http_transfer_e2e, AnUploadedObjectDownloadsWholeWithProgress) {
  const std::string etag = upload(content);
  // For an object stored in a single PUT, Swift's tag is the MD5 of its bytes, so this confirms
  // that the upload arrived unchanged.
  EXPECT_EQ(etag, md5_hex(content));
  const std::string local = dir + "/" + etag + ".BIN";
  auto outcome = download(local, content.size(), etag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->count, static_cast<long long>(content.size()));
  EXPECT_EQ(etag_digits(header_value(outcome->headers, "Etag")), etag);
  EXPECT_TRUE(read_file(local) == content);
  ASSERT_FALSE(outcome->progress.empty());
  EXPECT_EQ(outcome->progress.back().done, static_cast<long long>(content.size()));
}

TEST_F(http_transfer_e2e, APartialFileResumesFromItsEndWithTheRangeSwiftServes) {
  const std::string etag = upload(content);
  const std::string local = dir + "/" + etag + ".BIN";
  // With 600000 of 1572864 bytes present, the transfer brings 972864 and the range reads "bytes
  // 600000-1572863/1572864".
  const std::size_t have = 600000;
  write_file(local, content.substr(0, have));
  auto outcome = download(local, content.size(), etag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 206);
  EXPECT_EQ(outcome->count, static_cast<long long>(content.size() - have));
  EXPECT_EQ(header_value(outcome->headers, "Content-Range"), "bytes " + std::to_string(have) + "-" +
                                                                 std::to_string(content.size() - 1) + "/" +
                                                                 std::to_string(content.size()));
  EXPECT_TRUE(read_file(local) == content);
  ASSERT_FALSE(outcome->progress.empty());
  for (const Progress& p : outcome->progress) {
    // Progress covers the whole file and starts from the bytes already on disk, unlike count,
    // which holds only what this transfer brought.
    EXPECT_GE(p.done, static_cast<long long>(have));
    EXPECT_EQ(p.total, static_cast<long long>(content.size()));
  }
}

// The store refuses the resume of a part of the old object, and the object
// it holds now is taken whole instead.
TEST_F(http_transfer_e2e, AChangedObjectRefusesTheResumeAndIsTakenWhole) {
  const std::string old_etag = upload(content);
  std::string changed = content;
  // Reversing keeps the size and changes the MD5, so only the tag can reveal that the object is a
  // different one.
  std::reverse(changed.begin(), changed.end());
  upload(changed);
  const std::string local = dir + "/" + old_etag + ".BIN";
  write_file(local, content.substr(0, 1000));
  auto outcome = download(local, content.size(), old_etag);
  wait_done(outcome);
  EXPECT_EQ(outcome->status, 200);
  EXPECT_EQ(outcome->count, static_cast<long long>(changed.size()));
  // The file keeps the name made from the old tag but now holds the new bytes, and the 1000 old
  // bytes are gone from its start.
  EXPECT_TRUE(read_file(local) == changed);
}

TEST_F(http_transfer_e2e, TwoDownloadsOfOnePathRunInTurn) {
  const std::string etag = upload(content);
  const std::string local = dir + "/" + etag + ".BIN";
  // Both are started before either is waited for, so they compete for the same path.
  auto first = download(local, content.size(), etag);
  auto second = download(local, content.size(), etag);
  wait_done(first);
  wait_done(second);
  EXPECT_EQ(first->status, 200);
  // The second found the file complete: no second transfer wrote into it.
  EXPECT_EQ(second->status, 200);
  // The single header carries the tag that the caller passed in, without the other headers of a
  // Swift reply. With the empty progress list, this tells a file found complete from one fetched
  // again, as both end with 200.
  EXPECT_EQ(second->headers, (std::vector<Header>{Header("etag", etag)}));
  EXPECT_TRUE(second->progress.empty());
  EXPECT_TRUE(read_file(local) == content);
}

// An HTTP error keeps its status, body and headers. The X-Trans-Id header is one that Swift adds
// to its replies, so its presence shows that the 404 came from the store.
TEST_F(http_transfer_e2e, SwiftsOwnErrorReplyReachesTheCaller) {
  auto outcome = std::make_shared<http_outcome>();
  auto t = writer.request(http_method::get, object_url + ".missing", auth(), "", record_into(outcome));
  ASSERT_TRUE(spin_until([&] { return outcome->call_count() > 0; }, 60000));
  EXPECT_EQ(outcome->status, 404);
  EXPECT_NE(outcome->body.find("Not Found"), std::string::npos) << outcome->body;
  EXPECT_FALSE(header_value(outcome->headers, "X-Trans-Id").empty());
}

}  // namespace
}  // namespace ov::test
