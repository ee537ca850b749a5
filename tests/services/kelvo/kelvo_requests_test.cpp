/*
 * Checks the exact request (method, URL, headers and body) that kelvo_session calls hand to a
 * recording platform. A test starts a call with a callback that does nothing, keeps the returned
 * token, and reads the recorded request back through sent(). No reply is ever supplied, so only
 * the outgoing half of each call is covered. Headers are compared as vectors, which makes their
 * order part of what is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/kelvo/kelvo_session.h"
#include "support/fake_plat.h"

namespace {

using ov::Header;
using ov::http_method;
using ov::kelvo_session;
using headers = std::vector<Header>;

const std::string base = "https://127.0.0.1:8443";
const Header json("Content-Type", "application/json");

class Requests : public ::testing::Test {
 protected:
  // Waits for the request at this index. If none arrives the test is marked failed, and a default
  // request is returned instead of dereferencing an empty result, so the comparisons that follow
  // can still run.
  ov::test::fake_plat::request sent(std::size_t index = 0) {
    auto request = platform.wait_for_request(index);
    EXPECT_TRUE(request);
    return request ? *request : ov::test::fake_plat::request{};
  }

  // Must stand before account, which takes its address when it is built; members are also
  // destroyed in reverse order, so the platform outlives the session.
  ov::test::fake_plat platform;
  kelvo_session account{&platform, "a+b@example.com", "tok-1", base};
  std::shared_ptr<ov::CancellationToken> token;
};

TEST_F(Requests, SignIn) {
  token = kelvo_session::sign_in(&platform, base, "a@example.com", "pw", [](auto, auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::post);
  EXPECT_EQ(r.url, base + "/users/tokens");
  EXPECT_EQ(r.headers, headers{json});
  EXPECT_EQ(r.body, R"({"email":"a@example.com","password":"pw"})");
}

TEST_F(Requests, SignUpEscapesByTheJsonRules) {
  token = kelvo_session::sign_up(&platform, base, "a@example.com", "Jo \"Q\" & 'Co'\t\x01", "jo", "p\\w\n",
                                 [](auto, auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::post);
  EXPECT_EQ(r.url, base + "/users/register");
  EXPECT_EQ(r.headers, (headers{json, {"app-name", "KelvoLive"}}));
  EXPECT_EQ(r.body, R"({"email":"a@example.com","password":"p\\w\n","name":"Jo \"Q\" & 'Co'\t\u0001",)"
                    R"("forum_username":"jo"})");
}

TEST_F(Requests, GetProfileCarriesTheTokenAloneAndTheEncodedEmail) {
  token = account.get_profile([](auto, auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::get);
  EXPECT_EQ(r.url, base + "/users/profile/a%2Bb%40example.com");
  EXPECT_EQ(r.headers, (headers{{"token", "tok-1"}}));
  EXPECT_EQ(r.body, "");
}

TEST_F(Requests, EditProfileSendsAllFourMembersEvenWhenEmpty) {
  token = account.edit_profile("", "", "", "", [](auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::post);
  EXPECT_EQ(r.url, base + "/users/profile/a%2Bb%40example.com");
  EXPECT_EQ(r.headers, (headers{json, {"token", "tok-1"}}));
  // Empty arguments still appear as members with empty strings; none is dropped from the body.
  EXPECT_EQ(r.body, R"({"name":"","address":"","phone":"","company":""})");
}

TEST_F(Requests, GetBilling) {
  token = account.get_billing([](auto, auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::get);
  EXPECT_EQ(r.url, base + "/users/billing/a%2Bb%40example.com");
  EXPECT_EQ(r.headers, (headers{{"token", "tok-1"}}));
}

TEST_F(Requests, GetPlansAndTheForumNameCheckCarryNoHeaders) {
  token = kelvo_session::get_plans(&platform, base, [](auto, auto) {});
  auto r = sent(0);
  EXPECT_EQ(r.method, http_method::get);
  EXPECT_EQ(r.url, base + "/kelvo/plans");
  EXPECT_TRUE(r.headers.empty());
  // The slashes become %2F, so the name stays a single path segment and its ".." cannot climb out
  // of it; the space becomes %20. A second token variable keeps the first call's token held.
  auto second = kelvo_session::check_forumname(&platform, base, "jo/../x y", [](auto, auto) {});
  r = sent(1);
  EXPECT_EQ(r.method, http_method::get);
  EXPECT_EQ(r.url, base + "/users/forum/availability/jo%2F..%2Fx%20y");
  EXPECT_TRUE(r.headers.empty());
  EXPECT_EQ(r.body, "");
}

TEST_F(Requests, ChangeForumName) {
  token = account.change_forumname("new\"name", [](auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::post);
  EXPECT_EQ(r.url, base + "/users/forum/username/change/a%2Bb%40example.com");
  EXPECT_EQ(r.headers, (headers{json, {"token", "tok-1"}}));
  EXPECT_EQ(r.body, R"({"username":"new\"name"})");
}

TEST_F(Requests, ChangePasswordRepeatsTheNewPassword) {
  token = account.change_password("old&'", "new", [](auto) {});
  const auto r = sent();
  EXPECT_EQ(r.url, base + "/users/password/change/a%2Bb%40example.com");
  EXPECT_EQ(r.headers, (headers{json, {"token", "tok-1"}}));
  // The caller gives the new password once and the body carries it twice.
  EXPECT_EQ(r.body, R"({"current_password":"old&'","new_password":"new","repeat_password":"new"})");
}

TEST_F(Requests, SendStoreReceipt) {
  // The receipt's "+", "/" and "=" must arrive unchanged, because a JSON body needs no
  // percent-encoding.
  token = kelvo_session::send_store_receipt(&platform, base, "a@example.com", "pro", "MIIB+/=", [](auto) {});
  const auto r = sent();
  EXPECT_EQ(r.method, http_method::post);
  EXPECT_EQ(r.url, base + "/users/payments/apple");
  EXPECT_EQ(r.headers, headers{json});
  EXPECT_EQ(r.body, R"({"email":"a@example.com","plan":"pro","receipt-data":"MIIB+/="})");
}

}  // namespace
