// The local service itself: the identity service signs users in against the
// real Swift behind it, every user's container exists before any client runs,
// and users registered through the account API are users of the storage too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/local_service.h"

namespace ov {
namespace test {
namespace {

// The text of a string member `"key":"..."` of a compact JSON reply, escapes kept.
std::string string_member(const std::string& body, const std::string& key) {
  std::string marker = "\"" + key + "\":\"";
  std::size_t at = body.find(marker);
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + marker.size(); i < body.size() && body[i] != '"'; ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) out += body[i++];
    out += body[i];
  }
  return out;
}

std::string identity_body(const std::string& user, const std::string& password, const std::string& tenant) {
  return "{\"auth\":{\"passwordCredentials\":{\"password\":" + local_service::json_quote(password) +
         ",\"username\":" + local_service::json_quote(user) + "},\"tenantName\":" + local_service::json_quote(tenant) +
         "}}";
}

class local_service_e2e : public ::testing::Test {
 protected:
  http_client::reply sign_in(const std::string& user, const std::string& password) {
    return sign_in(user, password, service.tenant());
  }
  http_client::reply sign_in(const std::string& user, const std::string& password, const std::string& tenant) {
    return http_client::send("POST", service.tokens_url(), {{"Content-Type", "application/json"}},
                             identity_body(user, password, tenant));
  }
  // The token of a signed-in user; fails the test when the sign-in does.
  std::string token_of(const local_service::user& u) {
    auto r = sign_in(u.email, u.password);
    EXPECT_EQ(r.status, 200) << r.error << r.body;
    return string_member(r.body, "id");
  }
  std::string container_url(const local_service::user& u) {
    return service.storage_url() + "/" + http_client::encode(u.container);
  }
  http_client::reply account(const std::string& method, const std::string& path, std::vector<Header> headers = {},
                             const std::string& body = {}) {
    return http_client::send(method, service.account_api_url() + path, std::move(headers), body);
  }

  local_service service;
};

TEST_F(local_service_e2e, sign_in_gives_a_token_and_the_storage_url) {
  auto user = service.create_user();
  auto r = sign_in(user.email, user.password);
  ASSERT_EQ(r.status, 200) << r.error << r.body;
  EXPECT_FALSE(string_member(r.body, "id").empty()) << r.body;
  EXPECT_NE(r.body.find("\"type\":\"object-store\",\"name\":\"swift\""), std::string::npos) << r.body;
  EXPECT_EQ(string_member(r.body, "publicURL"), service.storage_url());
}

TEST_F(local_service_e2e, sign_in_refuses_wrong_credentials) {
  auto user = service.create_user();
  struct attempt {
    const char* what;
    std::string user, password, tenant;
  };
  const attempt attempts[] = {
      {"wrong password", user.email, user.password + "x", service.tenant()},
      {"empty password", user.email, "", service.tenant()},
      {"unknown user", "nobody." + user.email, user.password, service.tenant()},
      {"other tenant", user.email, user.password, "Other"},
      {"tenant in other case", user.email, user.password, "storage"},
  };
  for (const auto& a : attempts) {
    auto r = sign_in(a.user, a.password, a.tenant);
    EXPECT_EQ(r.status, 401) << a.what << ": " << r.error << r.body;
    EXPECT_TRUE(string_member(r.body, "id").empty()) << a.what;
  }
}

TEST_F(local_service_e2e, malformed_token_request_is_a_bad_request) {
  for (const std::string body : {"", "not json", "[]", "{\"auth\":{}}"}) {
    auto r = http_client::send("POST", service.tokens_url(), {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(r.status, 400) << "body " << body << ": " << r.error << r.body;
  }
}

TEST_F(local_service_e2e, object_round_trips_through_swift) {
  auto user = service.create_user();
  std::string token = token_of(user);
  ASSERT_FALSE(token.empty());

  // The container is there before any client could have made it.
  auto head = http_client::send("HEAD", container_url(user), {{"X-Auth-Token", token}});
  EXPECT_EQ(head.status, 204) << head.error;

  std::string content;
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7 % 256);
  std::string object = container_url(user) + "/" + http_client::encode("photos/caf\xc3\xa9 1.jpg");
  auto put = http_client::send("PUT", object, {{"X-Auth-Token", token}, {"Content-Type", "image/jpeg"}}, content);
  ASSERT_EQ(put.status, 201) << put.error << put.body;
  EXPECT_EQ(put.header("ETag").size(), 32u);

  auto get = http_client::send("GET", object, {{"X-Auth-Token", token}});
  ASSERT_EQ(get.status, 200) << get.error;
  EXPECT_EQ(get.body, content);
  EXPECT_EQ(get.header("ETag"), put.header("ETag"));

  auto list = http_client::send("GET", container_url(user) + "?format=plain", {{"X-Auth-Token", token}});
  ASSERT_EQ(list.status, 200) << list.error;
  EXPECT_EQ(list.body, "photos/caf\xc3\xa9 1.jpg\n");

  auto no_token = http_client::send("GET", object);
  EXPECT_EQ(no_token.status, 401);
}

TEST_F(local_service_e2e, each_user_starts_with_an_empty_container_of_its_own) {
  auto first = service.create_user();
  auto second = service.create_user();
  ASSERT_NE(first.container, second.container);
  std::string token = token_of(first);
  auto put = http_client::send("PUT", container_url(first) + "/a.txt", {{"X-Auth-Token", token}}, "a");
  ASSERT_EQ(put.status, 201) << put.error;

  auto list = http_client::send("GET", container_url(second) + "?format=json", {{"X-Auth-Token", token_of(second)}});
  ASSERT_EQ(list.status, 200) << list.error;
  EXPECT_EQ(list.body, "[]");
}

// Swift streams the bulk-delete report with chunked encoding, which the test
// client has to put back together.
TEST_F(local_service_e2e, chunked_bulk_delete_reply_is_read_whole) {
  auto user = service.create_user();
  std::string token = token_of(user);
  for (const char* name : {"a.txt", "b c.txt"}) {
    auto put = http_client::send("PUT", container_url(user) + "/" + http_client::encode(name),
                                 {{"X-Auth-Token", token}}, name);
    ASSERT_EQ(put.status, 201) << put.error;
  }
  std::string prefix = "/" + http_client::encode(user.container) + "/";
  auto del = http_client::send("POST", service.storage_url() + "?bulk-delete",
                               {{"X-Auth-Token", token}, {"Content-Type", "text/plain"}, {"Accept", "application/json"}},
                               prefix + "a.txt\n" + prefix + "b%20c.txt\n");
  ASSERT_EQ(del.status, 200) << del.error;
  EXPECT_EQ(del.header("transfer-encoding"), "chunked");
  EXPECT_NE(del.body.find("\"Number Deleted\": 2"), std::string::npos) << del.body;
  EXPECT_EQ(del.body.back(), '}') << del.body;

  auto list = http_client::send("GET", container_url(user) + "?format=json", {{"X-Auth-Token", token}});
  EXPECT_EQ(list.body, "[]");
}

TEST_F(local_service_e2e, a_user_is_created_once) {
  auto user = service.create_user();
  EXPECT_THROW(service.create_user(user.email, "other"), std::runtime_error);
  EXPECT_THROW(service.create_user("not an address", "pw"), std::runtime_error);
  // The first password still holds.
  EXPECT_EQ(sign_in(user.email, user.password).status, 200);
}

TEST_F(local_service_e2e, registered_account_signs_in_to_storage_and_account_api) {
  std::string email = local_service::unique_email();
  std::string password = "a&b'c\"d\\e\nf";
  auto reg = account("POST", "/users/register", {{"Content-Type", "application/json"}, {"app-name", "KelvoLive"}},
                     "{\"email\":" + local_service::json_quote(email) +
                         ",\"password\":" + local_service::json_quote(password) +
                         ",\"name\":\"Zo\xc3\xab\",\"forum_username\":\"\"}");
  ASSERT_EQ(reg.status, 201) << reg.error << reg.body;

  local_service::user user{email, password, email};
  std::string storage_token = token_of(user);
  auto head = http_client::send("HEAD", container_url(user), {{"X-Auth-Token", storage_token}});
  EXPECT_EQ(head.status, 204) << head.error;

  auto refused = account("POST", "/users/tokens", {{"Content-Type", "application/json"}},
                         "{\"email\":" + local_service::json_quote(email) + ",\"password\":\"wrong\"}");
  EXPECT_EQ(refused.status, 401);
  EXPECT_FALSE(string_member(refused.body, "message").empty()) << refused.body;

  auto signed_in = account("POST", "/users/tokens", {{"Content-Type", "application/json"}},
                           "{\"email\":" + local_service::json_quote(email) +
                               ",\"password\":" + local_service::json_quote(password) + "}");
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  std::string token = string_member(signed_in.body, "token");
  ASSERT_FALSE(token.empty()) << signed_in.body;

  auto profile = account("GET", "/users/profile/" + http_client::encode(email), {{"token", token}});
  ASSERT_EQ(profile.status, 200) << profile.body;
  EXPECT_EQ(string_member(profile.body, "email"), email);
  EXPECT_EQ(string_member(profile.body, "name"), "Zo\xc3\xab");

  auto again = account("POST", "/users/register", {{"Content-Type", "application/json"}, {"app-name", "KelvoLive"}},
                       "{\"email\":" + local_service::json_quote(email) +
                           ",\"password\":\"x\",\"name\":\"\",\"forum_username\":\"\"}");
  EXPECT_EQ(again.status, 404) << again.body;
  EXPECT_EQ(string_member(again.body, "message"), "The email or name already exists");
}

}  // namespace
}  // namespace test
}  // namespace ov
