/*
 * Feeds token_reader small identity replies and checks the two values it picks out, the token's id
 * and the public URL of the service named swift. The helpers endpoint, service and reply build the
 * JSON from the inside out, and read runs a fresh reader over it. Most tests vary the order,
 * nesting or repetition of members, because the result depends on what the reader has already met
 * at each point. A value that is not found stays empty.
 */
#include "services/openstack/token_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ov::openstack::token_reader;

// Callers pass temporary bodies and look at the reader afterwards, so it must hold its own copies
// of the values.
token_reader read(const std::string& body) {
  token_reader reader;
  reader.read(body);
  return reader;
}

// The text goes between the quotes as it is, so a caller can pass JSON escapes.
std::string endpoint(const std::string& url) { return R"({"region":"r","publicURL":")" + url + R"("})"; }

std::string service(const std::string& name, const std::string& endpoints) {
  return R"({"type":"t","name":")" + name + R"(","endpoints":[)" + endpoints + "]}";
}

// The token argument is the whole JSON object, not just the id, which lets a test leave out, nest
// or repeat the id.
std::string reply(const std::string& catalog, const std::string& token = R"({"id":"tok","expires":"x"})") {
  return R"({"access":{"token":)" + token + R"(,"serviceCatalog":[)" + catalog + R"(],"user":{"id":"u"}}})";
}

TEST(TokenReader, ReadsTheTokenIdAndTheSwiftPublicUrl) {
  const auto found = read(reply(service("swift", endpoint("http://127.0.0.1:8080/v1/AUTH_x"))));
  EXPECT_EQ(found.token, "tok");
  EXPECT_EQ(found.storage_url, "http://127.0.0.1:8080/v1/AUTH_x");
}

TEST(TokenReader, TakesTheSwiftEntryAfterAnother) {
  const auto found =
      read(reply(service("nova", endpoint("http://compute")) + "," + service("swift", endpoint("http://store"))));
  EXPECT_EQ(found.storage_url, "http://store");
}

TEST(TokenReader, EndpointsBeforeTheNamePairTheLastUrlOfTheEntry) {
  const std::string entry =
      R"({"endpoints":[)" + endpoint("http://one") + "," + endpoint("http://two") + R"(],"name":"swift"})";
  EXPECT_EQ(read(reply(entry)).storage_url, "http://two");
}

TEST(TokenReader, NameBeforeEndpointsPairsTheFirstUrl) {
  // Here the name is known first, so the first URL is paired at once and the second changes
  // nothing.
  EXPECT_EQ(read(reply(service("swift", endpoint("http://one") + "," + endpoint("http://two")))).storage_url,
            "http://one");
}

TEST(TokenReader, TheFirstSwiftPairingWins) {
  const auto found =
      read(reply(service("swift", endpoint("http://first")) + "," + service("swift", endpoint("http://second"))));
  EXPECT_EQ(found.storage_url, "http://first");
}

TEST(TokenReader, TheServiceNameMustBeExactlySwift) {
  // The last name spells swift with an escape and still does not match: the name is compared as
  // written, unlike the token and the URL, which are decoded.
  for (const std::string name : {"Swift", "SWIFT", "swiftx", "swif", "", "sw\\u0069ft"}) {
    EXPECT_EQ(read(reply(service(name, endpoint("http://store")))).storage_url, "") << name;
  }
}

TEST(TokenReader, FindsTheTokenAfterTheCatalogue) {
  const std::string body =
      R"({"access":{"serviceCatalog":[)" + service("swift", endpoint("http://store")) + R"(],"token":{"id":"late"}}})";
  const auto found = read(body);
  EXPECT_EQ(found.token, "late");
  EXPECT_EQ(found.storage_url, "http://store");
}

TEST(TokenReader, IdsElsewhereAreNotTheToken) {
  // The id must sit directly in access, then token. One level deeper, under another member, at the
  // top without access, or under a name that is nearly right, it is passed over. Of two ids in the
  // right place the first stays.
  EXPECT_EQ(read(reply("", R"({"tenant":{"id":"tenant-id"}})")).token, "");
  EXPECT_EQ(read(R"({"access":{"user":{"id":"user-id"}}})").token, "");
  EXPECT_EQ(read(R"({"token":{"id":"top"}})").token, "");
  EXPECT_EQ(read(R"({"access":{"tokens":{"id":"t"},"acces":{"id":"t"}}})").token, "");
  EXPECT_EQ(read(reply("", R"({"tenant":{"id":"tenant-id"},"id":"real"})")).token, "real");
  EXPECT_EQ(read(reply("", R"({"id":"first","id":"second"})")).token, "first");
}

TEST(TokenReader, AnEmptyPublicUrlWaitsForALaterOne) {
  // An empty URL does not count as found, so it does not block the one after it.
  EXPECT_EQ(read(reply(service("swift", endpoint("") + "," + endpoint("http://later")))).storage_url, "http://later");
}

TEST(TokenReader, ANamelessEntryNeverLendsItsUrlToTheNextEntry) {
  const std::string nameless = R"({"type":"object-store","endpoints":[)" + endpoint("http://wrong") + "]}";
  // A swift entry without a URL of its own, right after an entry that left one over: what was
  // remembered must be dropped where an entry ends.
  const std::string late_url = R"({"name":"swift","endpoints":[]})";
  EXPECT_EQ(read(reply(nameless + "," + late_url)).storage_url, "");
  EXPECT_EQ(read(reply(nameless + "," + service("swift", endpoint("http://right")))).storage_url, "http://right");
}

TEST(TokenReader, ASwiftNameWithoutUrlsDoesNotPairWithTheNextEntry) {
  const std::string bare = R"({"name":"swift","endpoints":[]})";
  // The reverse case: a swift name still without a URL must not be carried into the next entry.
  EXPECT_EQ(read(reply(bare + "," + R"({"endpoints":[)" + endpoint("http://other") + "]}")).storage_url, "");
}

// Each value twice: as it stands between the quotes in the reply, and as the reader should give
// it.
struct escaped_case {
  std::string token_written, token;
  std::string url_written, url;
};

class TokenReaderEscapes : public ::testing::TestWithParam<escaped_case> {};

// Legal JSON that some identity services send: escaped slashes in the URL, a
// token with escapes. Both are used as the strings they stand for.
TEST_P(TokenReaderEscapes, AreDecoded) {
  const auto& c = GetParam();
  const auto found = read(reply(service("swift", endpoint(c.url_written)), R"({"id":")" + c.token_written + R"("})"));
  EXPECT_EQ(found.token, c.token);
  EXPECT_EQ(found.storage_url, c.url);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TokenReaderEscapes,
    ::testing::Values(escaped_case{R"(a\u0062c)", "abc", R"(https:\/\/host\/v1\/AUTH_x)", "https://host/v1/AUTH_x"},
                      escaped_case{R"(a\"b)", "a\"b", R"(http:\/\/store)", "http://store"},
                      escaped_case{R"(t\\k\u00e9)", "t\\k\xc3\xa9", R"(https://h/v1/AUTH_\u0041)", "https://h/v1/AUTH_A"},
                      escaped_case{"plain", "plain", "https://h/v1/AUTH_x", "https://h/v1/AUTH_x"}));

TEST(TokenReader, ValuesReadBeforeASyntaxErrorStay) {
  const auto body = reply(service("swift", endpoint("http://store")));
  // Cut just before the user member and followed by junk, so the error comes after both values
  // were read.
  const auto found = read(body.substr(0, body.find(R"("user")")) + "!!!");
  EXPECT_EQ(found.token, "tok");
  EXPECT_EQ(found.storage_url, "http://store");
}

TEST(TokenReader, NonJsonAndNonObjectBodiesGiveNothing) {
  // A bare string is not taken for a token, even though it is valid JSON.
  for (const std::string body : {"", "<html>", "\"tok\"", "[]", "\xEF\xBB\xBF{\"access\":{}}", "null"}) {
    const auto found = read(body);
    EXPECT_EQ(found.token, "") << body;
    EXPECT_EQ(found.storage_url, "") << body;
  }
}

TEST(TokenReader, NumbersAndLiteralsAreIgnored) {
  const auto found =
      read(R"({"access":{"token":{"id":7},"serviceCatalog":[{"name":true,"endpoints":[{"publicURL":null}]}]}})");
  // Only strings count: the number 7 does not become a token with the text 7.
  EXPECT_EQ(found.token, "");
  EXPECT_EQ(found.storage_url, "");
}

}  // namespace
