/*
 * Signs in to an identity service played by the test and checks what goes out and what comes back.
 * sign_in posts one JSON body; the reply's status, token and swift address then decide whether the
 * callback gets a session or a null pointer, with a reason only where the address is refused. The
 * helper answer runs that whole round trip on a platform of its own, so most tests only choose a
 * status and a body. The last tests cover the two ways a request can end early, by a cancel or by
 * release of its token.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "services/json/json_scanner.h"
#include "services/openstack/session.h"
#include "support/fake_plat.h"

namespace {

using ov::Header;
using ov::openstack::session;

const std::string tokens_url = "https://127.0.0.1:5000/v2.0/tokens";

// A reply with just what a session needs: the token's id and the publicURL of the service named
// swift.
const std::string good_reply =
    R"({"access":{"token":{"id":"AUTH_tk1"},"serviceCatalog":[{"name":"swift","type":"object-store",)"
    R"("endpoints":[{"publicURL":"http://127.0.0.1:8080/v1/AUTH_alice"}]}]}})";

// Copies of what the callback saw. The session itself belongs to the callback and is gone when
// that returns, so its fields are taken out there.
struct outcome {
  bool made = false;
  bool on_own_platform = false;
  std::string token, storage_url, container;
  std::string refusal;
  std::thread::id thread;
};

// Signs in over a fresh platform, answers the request from the test and
// waits for done.
outcome answer(int status, const std::string& body) {
  ov::test::fake_plat platform;
  std::promise<outcome> result;
  // The token has to live until the result is in; dropped earlier, it would abandon the request
  // and the future would never be filled.
  auto token =
      session::sign_in(&platform, "alice@example.com", "pw", "Storage", tokens_url, [&](std::unique_ptr<session> made, std::string refusal) {
        outcome seen;
        seen.thread = std::this_thread::get_id();
        seen.refusal = refusal;
        if (made) {
          seen.made = true;
          seen.on_own_platform = made->platform == &platform;
          seen.token = made->token;
          seen.storage_url = made->storage_url;
          seen.container = made->container;
        }
        result.set_value(seen);
      });
  // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
  // function that returns one.
  EXPECT_TRUE(platform.wait_for_request(0));
  EXPECT_TRUE(platform.reply(0, status, {}, body));
  auto future = result.get_future();
  return ov::test::completed(future);
}

class SignIn : public ::testing::Test {
 protected:
  ov::test::fake_plat platform;
};

TEST_F(SignIn, SendsOnePostWithTheExactBody) {
  auto token = session::sign_in(&platform, "alice@example.com", "secret", "Storage", tokens_url, [](auto, auto) {});
  ASSERT_NE(token, nullptr);
  const auto request = platform.wait_for_request(0);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, ov::http_method::post);
  EXPECT_EQ(request->url, tokens_url);
  EXPECT_EQ(request->headers, (std::vector<Header>{{"Content-Type", "application/json"}}));
  EXPECT_EQ(request->body, R"({"auth":{"passwordCredentials":{"password":"secret","username":"alice@example.com"},)"
                           R"("tenantName":"Storage"}})");
}

TEST_F(SignIn, EscapesTheValuesSoTheBodyStaysOneObject) {
  EXPECT_EQ(session::sign_in_body("u\"1", "p\"\\\n\x01&'", "T\t").view(),
            R"({"auth":{"passwordCredentials":{"password":"p\"\\\n\u0001&'","username":"u\"1"},)"
            R"("tenantName":"T\t"}})");

  // The body reads back as one object with the members in order.
  struct keys final : ov::json_hooks {
    // The scanner reports a key as positions, so the hook needs the start of the text to cut it
    // out. It must be set before the read.
    const char* text = nullptr;
    std::string seen;
    void on_key(ov::json_span key) override { seen += std::string(text + key.begin, key.size()) + ","; }
  } hooks;
  // Copied into a string at once, since the view points into a temporary that ends with this
  // statement.
  const std::string body(session::sign_in_body("u", "a\"b\\c\nd", "Storage").view());
  hooks.text = body.c_str();
  // A count equal to the size means that the whole body was one value with nothing left over.
  EXPECT_EQ(ov::json_scanner::read(body, hooks), body.size());
  EXPECT_EQ(hooks.seen, "auth,passwordCredentials,password,username,tenantName,");
}

TEST_F(SignIn, AGoodReplyMakesASessionOnThePlatformsThread) {
  // The whole range from 200 to 299 counts as success; 199 and 300, just outside, are among the
  // failures of the next test.
  for (const int status : {200, 201, 203, 299}) {
    const auto result = answer(status, good_reply);
    ASSERT_TRUE(result.made) << status;
    EXPECT_TRUE(result.on_own_platform);
    EXPECT_EQ(result.token, "AUTH_tk1");
    EXPECT_EQ(result.storage_url, "http://127.0.0.1:8080/v1/AUTH_alice");
    // The container is named after the user, not after the tenant Storage.
    EXPECT_EQ(result.container, "alice@example.com");
    EXPECT_NE(result.thread, std::this_thread::get_id());
  }
}

TEST_F(SignIn, OtherStatusesGiveNoSession) {
  for (const int status : {0, 100, 199, 300, 301, 401, 500}) {
    // The body is a good one, so the status alone must be what prevents the session.
    EXPECT_FALSE(answer(status, good_reply).made) << status;
  }
}

TEST_F(SignIn, ABodyWithoutTokenOrSwiftGivesNoSession) {
  EXPECT_FALSE(answer(200, "").made);
  EXPECT_FALSE(answer(200, "not json").made);
}

TEST_F(SignIn, ATokenWithoutSwiftGivesNoSession) {
  // First a token with a service other than swift, then swift without a token: either half alone
  // is not enough.
  EXPECT_FALSE(
      answer(200,
             R"({"access":{"token":{"id":"t"},"serviceCatalog":[{"name":"nova","endpoints":[{"publicURL":"x"}]}]}})")
          .made);
  EXPECT_FALSE(answer(200, R"({"access":{"serviceCatalog":[{"name":"swift","endpoints":[{"publicURL":"x"}]}]}})").made);
}

// Every request of the session would carry its token to that address.
TEST_F(SignIn, AStorageAddressThatWouldSendTheTokenInClearGivesNoSession) {
  auto reply_with = [](const std::string& url) {
    return R"({"access":{"token":{"id":"t"},"serviceCatalog":[{"name":"swift","endpoints":[{"publicURL":")" + url +
           R"("}]}]}})";
  };
  const std::string in_clear = "The storage service's address is not secure (plain http to another computer)";
  const std::pair<const char*, std::string> refused[] = {
      {"http://storage.example.com/v1/AUTH_a", in_clear},
      {"HTTP://10.1.2.3:8080/v1/AUTH_a", in_clear},
      {"http://127.0.0.1@storage.example.com/v1", in_clear},
      {"ftp://127.0.0.1/v1", "The storage service's address is not secure (it does not use https)"},
      {"storage.example.com/v1", "The storage service's address is not a web address"}};
  for (const auto& [url, why] : refused) {
    const auto result = answer(200, reply_with(url));
    EXPECT_FALSE(result.made) << url;
    EXPECT_EQ(result.refusal, why) << url;
  }
  for (const char* url : {"https://storage.example.com/v1/AUTH_a", "http://127.0.0.1:8080/v1/AUTH_a",
                          "http://localhost:8080/v1", "http://[::1]:8080/v1"}) {
    const auto result = answer(200, reply_with(url));
    EXPECT_TRUE(result.made) << url;
    EXPECT_EQ(result.refusal, "") << url;
  }
  // Failures of another kind give no reason.
  EXPECT_EQ(answer(401, reply_with("http://storage.example.com/v1")).refusal, "");
  EXPECT_EQ(answer(200, "not json").refusal, "");
}

// Escaped slashes are legal JSON, and some identity services write them.
TEST_F(SignIn, AReplyWrittenWithEscapesMakesASessionOfTheDecodedValues) {
  const auto result = answer(
      200, R"({"access":{"token":{"id":"a\u0062c"},"serviceCatalog":[{"name":"swift","endpoints":[{"publicURL":)"
           R"("https:\/\/storage.example.com\/v1\/AUTH_x"}]}]}})");
  ASSERT_TRUE(result.made) << result.refusal;
  EXPECT_EQ(result.token, "abc");
  EXPECT_EQ(result.storage_url, "https://storage.example.com/v1/AUTH_x");
}

TEST_F(SignIn, ACancelledRequestEndsWithoutASession) {
  std::promise<bool> result;
  auto token = session::sign_in(&platform, "a", "b", "Storage", tokens_url,
                                [&result](std::unique_ptr<session> made, std::string) { result.set_value(made != nullptr); });
  // Unlike a release, a cancel still calls back, with no session.
  token->cancel();
  auto future = result.get_future();
  // The wait has a limit, so a callback that never comes fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(future.get());
}

TEST_F(SignIn, ReleasingTheTokenAbandonsTheRequest) {
  bool called = false;
  // The returned token is not kept, so it is destroyed at the end of this statement and the
  // request is abandoned before the next line.
  session::sign_in(&platform, "a", "b", "Storage", tokens_url, [&called](auto, auto) { called = true; });
  EXPECT_TRUE(platform.abandoned(0));
  EXPECT_FALSE(platform.reply(0, 200, {}, good_reply));
  // Lets a late callback run before called is read; without this the check could pass too early.
  platform.drain();
  EXPECT_FALSE(called);
}

}  // namespace
