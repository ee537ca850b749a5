// The local service itself: the identity service signs users in against the
// real Swift behind it, every user's container exists before any client runs,
// and users registered through the account API are users of the storage too.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_test_support.h"
#include "support/http_client.h"
#include "support/local_service.h"
#include "support/setup_retry.h"

namespace ov {
namespace test {
namespace {

// Callers give only the member's name, even where a reply nests it. They read an empty result as
// "no such text", so a refused sign-in is recognised by an empty "id".
std::string string_member(const std::string& body, const std::string& key) {
  return local_service::string_member(body, key);
}

// The three values go through json_quote because passwords in these tests hold quotes, a backslash
// and a line end, which would break the body if pasted in as they are. The tenant stands beside
// passwordCredentials, not inside it.
std::string identity_body(const std::string& user, const std::string& password, const std::string& tenant) {
  return "{\"auth\":{\"passwordCredentials\":{\"password\":" + local_service::json_quote(password) +
         ",\"username\":" + local_service::json_quote(user) + "},\"tenantName\":" + local_service::json_quote(tenant) +
         "}}";
}

// GoogleTest builds a new fixture for each test. No TearDown here removes the users a test makes,
// so a test creates its own and does not count on the service holding no others.
class local_service_e2e : public ::testing::Test {
 protected:
  // Signs in under the tenant the service itself reports. The overload below takes the tenant as
  // well, for sign-ins that must be refused because of it.
  http_client::reply sign_in(const std::string& user, const std::string& password) {
    return sign_in(user, password, service.tenant());
  }
  // Returns the reply unchecked, so that a test can examine a refusal as well as a success. Set-up
  // code that only wants a token uses token_of instead.
  http_client::reply sign_in(const std::string& user, const std::string& password, const std::string& tenant) {
    return http_client::send("POST", service.tokens_url(), {{"Content-Type", "application/json"}},
                             identity_body(user, password, tenant));
  }
  // The token of a signed-in user, for setting up; fails the test when the
  // sign-in does.
  std::string token_of(const local_service::user& u) {
    // The check is an EXPECT because an ASSERT returns without a value and so compiles only in
    // void functions. After a failed sign-in the function therefore still returns, and a caller
    // that cannot go on without a token has to test for an empty one.
    auto r = service.identity_sign_in(u.email, u.password);
    EXPECT_EQ(r.status, 200) << r.error << r.body;
    return string_member(r.body, "id");
  }
  // The container name is percent-encoded as one part of the path. An object's name is added by
  // the caller after a "/", encoded by the caller where it needs it.
  std::string container_url(const local_service::user& u) {
    return u.storage_url + "/" + http_client::encode(u.container);
  }
  // The path is appended as given, so an address inside it must already be encoded. No header is
  // added here: a request that needs a token, a content type or an app name has to bring it.
  http_client::reply account(const std::string& method, const std::string& path, std::vector<Header> headers = {},
                             const std::string& body = {}) {
    return http_client::send(method, service.account_api_url() + path, std::move(headers), body);
  }

  local_service service;
};

// Checks the parts of the sign-in reply that a storage client needs: the token, the object-store
// entry and the storage URL, which must be the one create_user gave.
TEST_F(local_service_e2e, sign_in_gives_a_token_and_the_storage_url) {
  auto user = service.create_user();
  auto r = sign_in(user.email, user.password);
  ASSERT_EQ(r.status, 200) << r.error << r.body;
  EXPECT_FALSE(string_member(r.body, "id").empty()) << r.body;
  // This compares text, not parsed JSON, so it also holds the service to this member order and to
  // no spaces between the members.
  EXPECT_NE(r.body.find("\"type\":\"object-store\",\"name\":\"swift\""), std::string::npos) << r.body;
  EXPECT_EQ(string_member(r.body, "publicURL"), user.storage_url);
}

TEST_F(local_service_e2e, sign_in_refuses_wrong_credentials) {
  auto user = service.create_user();
  struct attempt {
    const char* what;
    std::string user, password, tenant;
  };
  // Each row departs from a valid sign-in in one value and keeps the other two right, so a 401 can
  // be put down to that value alone. The last row shows that the tenant's name is compared with
  // regard to case.
  const attempt attempts[] = {
      {"wrong password", user.email, user.password + "x", service.tenant()},
      {"empty password", user.email, "", service.tenant()},
      {"unknown user", "nobody." + user.email, user.password, service.tenant()},
      {"other tenant", user.email, user.password, "Other"},
      {"tenant in other case", user.email, user.password, "storage"},
  };
  for (const auto& a : attempts) {
    auto r = sign_in(a.user, a.password, a.tenant);
    // EXPECT lets the remaining rows run after a failure, and the row's description in the message
    // tells which one failed.
    EXPECT_EQ(r.status, 401) << a.what << ": " << r.error << r.body;
    EXPECT_TRUE(string_member(r.body, "id").empty()) << a.what;
  }
}

TEST_F(local_service_e2e, malformed_token_request_is_a_bad_request) {
  // The bodies are nothing at all, text that is not JSON, JSON that is not an object, and an
  // object without credentials. They must give 400 and not 401, which is kept for well-formed
  // credentials that are wrong.
  for (const std::string body : {"", "not json", "[]", "{\"auth\":{}}"}) {
    auto r = http_client::send("POST", service.tokens_url(), {{"Content-Type", "application/json"}}, body);
    EXPECT_EQ(r.status, 400) << "body " << body << ": " << r.error << r.body;
  }
}

// Takes one object through upload, download and listing with a single token, then asks for it
// without one.
TEST_F(local_service_e2e, object_round_trips_through_swift) {
  auto user = service.create_user();
  std::string token = token_of(user);
  ASSERT_FALSE(token.empty());

  // The container is there before any client could have made it.
  auto head = http_client::send("HEAD", container_url(user), {{"X-Auth-Token", token}});
  // Swift answers HEAD on an existing container with 204 and on a missing one with 404.
  EXPECT_EQ(head.status, 204) << head.error;

  std::string content;
  // Since 7 and 256 share no factor, the bytes run through all 256 values before repeating: 0, 7,
  // 14 and so on to 252 at i = 36, then 259 % 256 = 3 at i = 37. Zero bytes and line ends are thus
  // among them, and a client that treats the body as text would spoil it.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i * 7 % 256);
  // The name has a slash, a two-byte UTF-8 letter and a space, so it depends on correct encoding
  // in the URL. The listing below must give it back decoded.
  std::string object = container_url(user) + "/" + http_client::encode("photos/caf\xc3\xa9 1.jpg");
  auto put = http_client::send("PUT", object, {{"X-Auth-Token", token}, {"Content-Type", "image/jpeg"}}, content);
  ASSERT_EQ(put.status, 201) << put.error << put.body;
  // Swift's ETag for a plain object is its MD5 in hexadecimal, 32 digits. Quotation marks around
  // it would make 34.
  EXPECT_EQ(put.header("ETag").size(), 32u);

  auto get = http_client::send("GET", object, {{"X-Auth-Token", token}});
  ASSERT_EQ(get.status, 200) << get.error;
  EXPECT_EQ(get.body, content);
  EXPECT_EQ(get.header("ETag"), put.header("ETag"));

  auto list = http_client::send("GET", container_url(user) + "?format=plain", {{"X-Auth-Token", token}});
  ASSERT_EQ(list.status, 200) << list.error;
  // A plain listing has one name to a line with a line end after the last, so comparing the whole
  // body also shows that nothing else is in the container.
  EXPECT_EQ(list.body, "photos/caf\xc3\xa9 1.jpg\n");

  auto no_token = http_client::send("GET", object);
  EXPECT_EQ(no_token.status, 401);
}

TEST_F(local_service_e2e, each_user_starts_with_an_empty_container_of_its_own) {
  auto first = service.create_user();
  auto second = service.create_user();
  // Fatal, because with one shared container the empty listing expected below would mean nothing.
  ASSERT_NE(first.container, second.container);
  std::string token = token_of(first);
  auto put = setup_send("PUT", container_url(first) + "/a.txt", {{"X-Auth-Token", token}}, "a");
  ASSERT_EQ(put.status, 201) << put.error;

  // The JSON format is asked for because an empty container then answers 200 with "[]". A plain
  // listing of it would be a 204 without a body.
  auto list = http_client::send("GET", container_url(second) + "?format=json", {{"X-Auth-Token", token_of(second)}});
  ASSERT_EQ(list.status, 200) << list.error;
  EXPECT_EQ(list.body, "[]");
}

// A client that acted on the wrong container would be noticed: another
// user's token is refused there, whatever it tries.
TEST_F(local_service_e2e, a_users_token_is_refused_on_another_users_container) {
  auto owner = service.create_user();
  auto other = service.create_user();
  EXPECT_NE(owner.storage_url, other.storage_url) << "each user has a storage account of its own";
  const std::string object = container_url(owner) + "/private.txt";
  auto put = setup_send("PUT", object, {{"X-Auth-Token", token_of(owner)}}, "mine");
  ASSERT_EQ(put.status, 201) << put.error << put.body;

  const std::string intruder = token_of(other);
  struct attempt {
    const char* method;
    std::string url;
  };
  // The four attempts are listing, reading, adding and deleting. The expected status is 403 and
  // not 401, since the token is a valid one that belongs to a different account.
  for (const attempt& a : {attempt{"GET", container_url(owner) + "?format=plain"}, attempt{"GET", object},
                           attempt{"PUT", container_url(owner) + "/planted.txt"}, attempt{"DELETE", object}}) {
    // The method is a const char*, so one side is made a std::string to compare the characters and
    // not the pointers. Only the PUT sends a body.
    auto r =
        http_client::send(a.method, a.url, {{"X-Auth-Token", intruder}}, a.method == std::string("PUT") ? "x" : "");
    EXPECT_EQ(r.status, 403) << a.method << " " << a.url << ": " << r.error << r.body;
  }
  // The statuses alone do not prove that nothing happened. This exact listing shows that the
  // refused PUT left no object and the refused DELETE removed none.
  auto still = http_client::send("GET", container_url(owner) + "?format=plain", {{"X-Auth-Token", token_of(owner)}});
  EXPECT_EQ(still.body, "private.txt\n");
}

// Started without a root, the service keeps its state in a directory made
// for it alone: a fixed name in the shared temporary folder could have been
// made, or linked elsewhere, by anyone beforehand.
TEST_F(local_service_e2e, start_without_a_root_uses_a_fresh_private_directory) {
  const std::string tmp = test::scratch_dir();
  const std::string trap = tmp + "/trap";
  test::fs::create_directories(trap);
  // The link gives the fixed name a target that can be watched: had the script used that name, its
  // state would have landed in the trap directory, which is checked to be empty further down.
  test::fs::create_symlink(trap, tmp + "/kelvo-local-service");
  // getenv returns null for an unset variable, and a std::string must not be built from null.
  // Without the variable the script is looked for under the current directory.
  const char* source = std::getenv("KELVO_SOURCE_DIR");
  const std::string script = std::string(source ? source : ".") + "/scripts/local-service";

  // TMPDIR makes the scratch directory the script's temporary folder, where the link is waiting.
  const auto started = test::finish(test::spawn_program({script, "start"}, {"TMPDIR=" + tmp}), std::chrono::minutes(5));
  ASSERT_FALSE(started.timed_out);
  const std::string marker = "local-service: root ";
  const auto at = started.output.find(marker);
  ASSERT_NE(at, std::string::npos) << started.output << started.errors;
  // The root is the text from the end of the marker to the next space. With the marker, 20
  // characters long, at 0 and the next space at 45, that is 25 characters from position 20. The
  // path itself must therefore contain no space.
  const std::string root =
      started.output.substr(at + marker.size(), started.output.find(' ', at + marker.size()) - (at + marker.size()));
  // The service is stopped before the results are judged, so that a failed check below does not
  // leave it running.
  const auto stopped = test::finish(test::spawn_program({script, "stop", "--root", root}), std::chrono::minutes(2));
  EXPECT_EQ(started.exit_code, 0) << started.output << started.errors;
  EXPECT_EQ(stopped.exit_code, 0) << stopped.output << stopped.errors;

  // rfind with position 0 can match only at the start, which makes this a test for a prefix. The
  // dot at the end of the prefix tells the fresh directory from the fixed name.
  EXPECT_EQ(root.rfind(tmp + "/kelvo-local-service.", 0), 0u) << root;
  // The mask keeps the permission bits: full access for the owner and none for the group or
  // others.
  EXPECT_EQ(test::mode_of(root) & 0777, 0700u);
  EXPECT_TRUE(test::fs::is_empty(trap)) << "the pre-made name is not used";
  test::fs::remove_all(root);

  const auto unnamed = test::finish(test::spawn_program({script, "stop"}), std::chrono::minutes(1));
  EXPECT_NE(unnamed.exit_code, 0) << "stopping needs the root that start used";
}

// Swift streams the bulk-delete report with chunked encoding, which the test
// client has to put back together.
TEST_F(local_service_e2e, chunked_bulk_delete_reply_is_read_whole) {
  auto user = service.create_user();
  std::string token = token_of(user);
  // Each name also serves as the object's content. The second has a space, so the deletion has to
  // decode a name as well.
  for (const char* name : {"a.txt", "b c.txt"}) {
    auto put =
        setup_send("PUT", container_url(user) + "/" + http_client::encode(name), {{"X-Auth-Token", token}}, name);
    ASSERT_EQ(put.status, 201) << put.error;
  }
  // Swift's bulk delete takes one "/container/object" path to a line, percent-encoded, which is
  // why the space is written as %20 in the body below.
  std::string prefix = "/" + http_client::encode(user.container) + "/";
  auto del =
      http_client::send("POST", user.storage_url + "?bulk-delete",
                        {{"X-Auth-Token", token}, {"Content-Type", "text/plain"}, {"Accept", "application/json"}},
                        prefix + "a.txt\n" + prefix + "b%20c.txt\n");
  ASSERT_EQ(del.status, 200) << del.error;
  EXPECT_EQ(del.header("transfer-encoding"), "chunked");
  // Swift puts a space after the colon in this report, unlike the compact replies matched
  // elsewhere in these tests.
  EXPECT_NE(del.body.find("\"Number Deleted\": 2"), std::string::npos) << del.body;
  // A final brace shows that the last chunk was joined on and that no chunk framing follows it.
  EXPECT_EQ(del.body.back(), '}') << del.body;

  auto list = http_client::send("GET", container_url(user) + "?format=json", {{"X-Auth-Token", token}});
  EXPECT_EQ(list.body, "[]");
}

TEST_F(local_service_e2e, a_user_is_created_once) {
  auto user = service.create_user();
  // The same creation again, as when the reply to the first was lost, is
  // answered as the first was; with another password it is refused.
  EXPECT_EQ(service.create_user(user.email, user.password).storage_url, user.storage_url);
  // create_user reports a refusal by throwing, so the sign-in at the end is what proves that the
  // refused call left the stored password alone.
  EXPECT_THROW(service.create_user(user.email, "other"), std::runtime_error);
  EXPECT_THROW(service.create_user("not an address", "pw"), std::runtime_error);
  // The first password still holds.
  EXPECT_EQ(sign_in(user.email, user.password).status, 200);
}

TEST_F(local_service_e2e, registered_account_signs_in_to_storage_and_account_api) {
  std::string email = local_service::unique_email();
  // The password has characters with a meaning in forms, shells and JSON, and a line end. It must
  // come through registration and both sign-ins unchanged.
  std::string password = "a&b'c\"d\\e\nf";
  // The app-name header is required: without it registration is a bad request, as
  // bad_requests_carry_a_message shows.
  auto reg = account("POST", "/users/register", {{"Content-Type", "application/json"}, {"app-name", "KelvoLive"}},
                     "{\"email\":" + local_service::json_quote(email) + ",\"password\":" +
                         local_service::json_quote(password) + ",\"name\":\"Zo\xc3\xab\",\"forum_username\":\"\"}");
  ASSERT_EQ(reg.status, 201) << reg.error << reg.body;

  // This user was not made by create_user, so the record is filled in by hand. Its storage URL is
  // known only from the sign-in reply and must be set before container_url is used.
  local_service::user user{email, password, email, {}};
  auto storage_sign_in = sign_in(email, password);
  ASSERT_EQ(storage_sign_in.status, 200) << storage_sign_in.body;
  user.storage_url = string_member(storage_sign_in.body, "publicURL");
  const std::string storage_token = string_member(storage_sign_in.body, "id");
  auto head = http_client::send("HEAD", container_url(user), {{"X-Auth-Token", storage_token}});
  EXPECT_EQ(head.status, 204) << head.error;

  auto refused = account("POST", "/users/tokens", {{"Content-Type", "application/json"}},
                         "{\"email\":" + local_service::json_quote(email) + ",\"password\":\"wrong\"}");
  EXPECT_EQ(refused.status, 401);
  EXPECT_FALSE(string_member(refused.body, "message").empty()) << refused.body;

  // The account API has a sign-in and a token of its own, in the member "token". The storage token
  // above comes from the identity service as "id".
  auto signed_in = account(
      "POST", "/users/tokens", {{"Content-Type", "application/json"}},
      "{\"email\":" + local_service::json_quote(email) + ",\"password\":" + local_service::json_quote(password) + "}");
  ASSERT_EQ(signed_in.status, 200) << signed_in.body;
  std::string token = string_member(signed_in.body, "token");
  ASSERT_FALSE(token.empty()) << signed_in.body;

  auto profile = account("GET", "/users/profile/" + http_client::encode(email), {{"token", token}});
  ASSERT_EQ(profile.status, 200) << profile.body;
  EXPECT_EQ(string_member(profile.body, "email"), email);
  EXPECT_EQ(string_member(profile.body, "name"), "Zo\xc3\xab");

  auto again = account(
      "POST", "/users/register", {{"Content-Type", "application/json"}, {"app-name", "KelvoLive"}},
      "{\"email\":" + local_service::json_quote(email) + ",\"password\":\"x\",\"name\":\"\",\"forum_username\":\"\"}");
  // An address already taken is answered with 404 and this exact message, though the password here
  // differs from the registered one.
  EXPECT_EQ(again.status, 404) << again.body;
  EXPECT_EQ(string_member(again.body, "message"), "The email or name already exists");
}

// Adds a user already signed in to the account API, for tests of requests that need a member's
// token.
class account_api_e2e : public local_service_e2e {
 protected:
  void SetUp() override {
    user = service.create_user();
    auto r = setup_send("POST", service.account_api_url() + "/users/tokens", {{"Content-Type", "application/json"}},
                        "{\"email\":" + local_service::json_quote(user.email) +
                            ",\"password\":" + local_service::json_quote(user.password) + "}");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
    // token being there.
    ASSERT_EQ(r.status, 200) << r.error << r.body;
    token = string_member(r.body, "token");
    ASSERT_FALSE(token.empty());
  }
  // The encoded address is appended directly, so the path has to end with a slash.
  http_client::reply member_get(const std::string& path) {
    return account("GET", path + http_client::encode(user.email), {{"token", token}});
  }
  http_client::reply member_post(const std::string& path, const std::string& body) {
    return account("POST", path + http_client::encode(user.email),
                   {{"Content-Type", "application/json"}, {"token", token}}, body);
  }

  local_service::user user;
  std::string token;
};

TEST_F(account_api_e2e, member_requests_need_the_accounts_own_token) {
  auto other = service.create_user();
  struct attempt {
    const char* what;
    std::vector<Header> headers;
    std::string email;
    int status;
  };
  // A missing or unknown token gives 401, and a valid token used on another account gives 403. The
  // last row proves that the request itself is right and only the token decides.
  const attempt attempts[] = {
      {"no token", {}, user.email, 401},
      {"unknown token", {{"token", token + "x"}}, user.email, 401},
      {"another account", {{"token", token}}, other.email, 403},
      {"own token", {{"token", token}}, user.email, 200},
  };
  for (const auto& a : attempts) {
    auto r = account("GET", "/users/profile/" + http_client::encode(a.email), a.headers);
    EXPECT_EQ(r.status, a.status) << a.what << ": " << r.body;
    if (a.status != 200) {
      EXPECT_FALSE(string_member(r.body, "message").empty()) << a.what;
    }
  }
}

TEST_F(account_api_e2e, profile_edit_round_trips) {
  auto edit = member_post("/users/profile/",
                          "{\"name\":\"Ren\xc3\xa9\",\"address\":\"1 \\\"Quai\\\" & Co\",\"phone\":\"+33 1\","
                          "\"company\":\"\xe6\x9d\xb1\"}");
  ASSERT_EQ(edit.status, 200) << edit.body;
  auto profile = member_get("/users/profile/");
  ASSERT_EQ(profile.status, 200) << profile.body;
  EXPECT_EQ(string_member(profile.body, "name"), "Ren\xc3\xa9");
  // string_member leaves JSON escapes in place, so the expected text still has a backslash before
  // each quotation mark.
  EXPECT_EQ(string_member(profile.body, "address"), "1 \\\"Quai\\\" & Co");
  EXPECT_EQ(string_member(profile.body, "company"), "\xe6\x9d\xb1");
  EXPECT_FALSE(string_member(profile.body, "registration date").empty());
  EXPECT_NE(profile.body.find("\"confirmed\":"), std::string::npos);

  // An edit has to carry the other members too: the name alone is refused.
  auto missing = member_post("/users/profile/", "{\"name\":\"x\"}");
  EXPECT_EQ(missing.status, 400);
}

TEST_F(account_api_e2e, billing_plans_and_store_receipt) {
  auto billing = member_get("/users/billing/");
  ASSERT_EQ(billing.status, 200) << billing.body;
  EXPECT_EQ(string_member(billing.body, "plan"), "Free");
  EXPECT_EQ(string_member(billing.body, "email"), user.email);

  auto plans = account("GET", "/kelvo/plans");
  ASSERT_EQ(plans.status, 200);
  EXPECT_EQ(plans.body.front(), '[');
  EXPECT_NE(plans.body.find("\"name\":\"Plus\""), std::string::npos) << plans.body;
  EXPECT_NE(plans.body.find("\"product_id\":\"kelvo.plan.plus\""), std::string::npos) << plans.body;

  // The receipt request names its account in the body, so it goes through account and not
  // member_post, which would append the address to the path.
  auto receipt = [&](const std::string& plan, const std::string& data) {
    return account("POST", "/users/payments/apple", {{"Content-Type", "application/json"}},
                   "{\"email\":" + local_service::json_quote(user.email) + ",\"plan\":" +
                       local_service::json_quote(plan) + ",\"receipt-data\":" + local_service::json_quote(data) + "}");
  };
  // The two refusals, an empty receipt and an unknown plan, come before the accepted one, which
  // alone may move the account from Free to Plus.
  EXPECT_EQ(receipt("Plus", "").status, 400);
  EXPECT_EQ(receipt("Nope", "r").status, 400);
  EXPECT_EQ(receipt("Plus", "r").status, 200);
  billing = member_get("/users/billing/");
  EXPECT_EQ(string_member(billing.body, "plan"), "Plus");
  EXPECT_EQ(string_member(billing.body, "product_id"), "kelvo.plan.plus");
}

TEST_F(account_api_e2e, forum_name_availability_follows_changes) {
  // Takes up to 16 characters after the first dot of the address, so "u.0123456789abcdefgh" gives
  // "forum-0123456789abcdef". The name has to differ between runs because a name once taken is no
  // longer available.
  std::string name = "forum-" + user.email.substr(user.email.find('.') + 1, 16);
  auto available = account("GET", "/users/forum/availability/" + http_client::encode(name));
  ASSERT_EQ(available.status, 200) << available.body;
  EXPECT_FALSE(string_member(available.body, "message").empty());

  auto change = member_post("/users/forum/username/change/", "{\"username\":" + local_service::json_quote(name) + "}");
  ASSERT_EQ(change.status, 200) << change.body;
  EXPECT_NE(account("GET", "/users/forum/availability/" + http_client::encode(name)).status, 200);
  auto profile = member_get("/users/profile/");
  EXPECT_EQ(string_member(profile.body, "forum username"), name);
  EXPECT_EQ(member_post("/users/forum/username/change/", "{\"username\":\"\"}").status, 400);
}

TEST_F(account_api_e2e, password_change_moves_both_sign_ins) {
  auto change = [&](const std::string& current, const std::string& next, const std::string& repeat) {
    return member_post("/users/password/change/", "{\"current_password\":" + local_service::json_quote(current) +
                                                      ",\"new_password\":" + local_service::json_quote(next) +
                                                      ",\"repeat_password\":" + local_service::json_quote(repeat) + "}")
        .status;
  };
  // The refused changes come first and must leave the password as it is, since the accepted one
  // still gives the old password as current. A wrong current password is 403; a repeat that
  // differs or an empty new password is 400.
  EXPECT_EQ(change("wrong", "n1", "n1"), 403);
  EXPECT_EQ(change(user.password, "n1", "n2"), 400);
  EXPECT_EQ(change(user.password, "", ""), 400);
  ASSERT_EQ(change(user.password, "n1", "n1"), 200);

  // Both services are asked, because the identity service and the account API sign users in
  // separately and the change has to reach both.
  EXPECT_EQ(sign_in(user.email, user.password).status, 401);
  EXPECT_EQ(sign_in(user.email, "n1").status, 200);
  auto old_password = account("POST", "/users/tokens", {{"Content-Type", "application/json"}},
                              "{\"email\":" + local_service::json_quote(user.email) +
                                  ",\"password\":" + local_service::json_quote(user.password) + "}");
  EXPECT_EQ(old_password.status, 401);
}

TEST_F(account_api_e2e, bad_requests_carry_a_message) {
  struct attempt {
    const char* what;
    std::string method, path;
    std::vector<Header> headers;
    std::string body;
    int status;
  };
  // The rows cover bodies that cannot be used, registrations that lack something, an unknown path
  // and a known path with the wrong method. Each must still explain itself in "message".
  const attempt attempts[] = {
      {"body not JSON", "POST", "/users/tokens", {}, "{", 400},
      {"member missing", "POST", "/users/tokens", {}, "{\"email\":\"a@b.c\"}", 400},
      {"member not a string", "POST", "/users/tokens", {}, "{\"email\":1,\"password\":\"p\"}", 400},
      {"registration without app name",
       "POST",
       "/users/register",
       {},
       "{\"email\":\"n@kelvo.test\",\"password\":\"p\",\"name\":\"\",\"forum_username\":\"\"}",
       400},
      {"registration of a non-address",
       "POST",
       "/users/register",
       {{"app-name", "KelvoLive"}},
       "{\"email\":\"nobody\",\"password\":\"p\",\"name\":\"\",\"forum_username\":\"\"}",
       400},
      {"unknown path", "GET", "/users/nothing", {}, "", 404},
      {"wrong method", "POST", "/kelvo/plans", {}, "{}", 405},
  };
  for (const auto& a : attempts) {
    auto r = account(a.method, a.path, a.headers, a.body);
    EXPECT_EQ(r.status, a.status) << a.what << ": " << r.body;
    EXPECT_FALSE(string_member(r.body, "message").empty()) << a.what << ": " << r.body;
  }
}

}  // namespace
}  // namespace test
}  // namespace ov
