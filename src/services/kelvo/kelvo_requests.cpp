/*
 * Builds the account service's HTTP requests and ties each one to the handler that will read its
 * reply. Calls that need no session take the platform and base address as arguments; the others
 * use those stored in the session, along with its email and token. Bodies holding a password are
 * built as secret_text and go through http_request_secret, while the rest are plain strings sent
 * through http_request. Each call returns the platform's cancellation token at once, and the
 * result comes later through done.
 */
#include <utility>

#include "services/kelvo/kelvo_session.h"
#include "services/text/json_escape.h"
#include "services/text/percent_encode.h"

namespace ov {

namespace {

const Header json_type("Content-Type", "application/json");

}  // namespace

// Writes a flat object whose values are all strings: one member, username with the value a,
// becomes {"username":"a"}. Values are escaped but names are copied as they stand, so a name must
// not need escaping.
std::string kelvo_session::json_body(const std::vector<std::pair<const char*, std::string>>& members) {
  std::string body = "{";
  for (const auto& [name, value] : members) {
    // Beyond the opening brace something has been written, so a comma is due before this member.
    if (body.size() > 1) body += ',';
    body += '"';
    body += name;
    body += "\":\"";
    body += json_escape(value);
    body += '"';
  }
  body += '}';
  return body;
}

// The secret twin of json_body, with the same output format. Values come in as views, so the
// password is not copied into a std::string on the way; what they point at must live until the
// call returns.
secret_text kelvo_session::secret_json_body(const std::vector<std::pair<const char*, std::string_view>>& members) {
  std::size_t size = 2;
  // The 2 above is for the braces; the 6 is four quotes, a colon and a comma. The first member has
  // no comma, so the sum is one byte over: name a with value b counts 10 for the 9 bytes of
  // {"a":"b"}. Reserving this much keeps the buffer from growing midway, which would copy the
  // password to a new one, as long as json_escaped_size agrees with what json_escape_into writes.
  for (const auto& [name, value] : members) size += std::string_view(name).size() + json_escaped_size(value) + 6;
  secret_text body;
  body.reserve(size);
  body.append("{");
  for (const auto& [name, value] : members) {
    if (body.size() > 1) body.append(",");
    body.append("\"");
    body.append(name);
    body.append("\":\"");
    json_escape_into(value, body);
    body.append("\"");
  }
  body.append("}");
  return body;
}

namespace {

// A body that holds a password, shared with the transport (plat.h).
std::shared_ptr<const secret_text> shared_body(secret_text body) {
  return std::make_shared<const secret_text>(std::move(body));
}

}  // namespace

// The email and base address are captured by value, because the reply may arrive after the
// caller's strings are gone; on_sign_in_reply puts them into the new session. The password is not
// captured and travels only in the body.
std::shared_ptr<CancellationToken> kelvo_session::sign_in(plat* platform, const std::string& base_url,
                                                          const std::string& email, const secret_text& password,
                                                          sign_in_done done) {
  return platform->http_request_secret(
      http_method::post, base_url + "/users/tokens", {json_type},
      shared_body(secret_json_body({{"email", email}, {"password", password.view()}})),
      [platform, base_url, email, done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
        on_sign_in_reply(platform, base_url, email, done, status, body);
      });
}

std::shared_ptr<CancellationToken> kelvo_session::sign_up(plat* platform, const std::string& base_url,
                                                          const std::string& email, const std::string& name,
                                                          const std::string& forum_name, const secret_text& password,
                                                          message_done done) {
  return platform->http_request_secret(
      http_method::post, base_url + "/users/register", {json_type, {"app-name", "KelvoLive"}},
      shared_body(secret_json_body(
          {{"email", email}, {"password", password.view()}, {"name", name}, {"forum_username", forum_name}})),
      [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
        // The body is moved because on_sign_up_reply may hand it on unchanged as the message.
        on_sign_up_reply(done, status, std::move(body));
      });
}

std::shared_ptr<CancellationToken> kelvo_session::get_plans(plat* platform, const std::string& base_url,
                                                            plans_done done) {
  // The list of plans is asked for without a token, so it can be shown before anyone signs in.
  return platform->http_request(http_method::get, base_url + "/kelvo/plans", {}, {},
                                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                                  on_plans_reply(done, status, body);
                                });
}

std::shared_ptr<CancellationToken> kelvo_session::check_forumname(plat* platform, const std::string& base_url,
                                                                  const std::string& forum_name, message_done done) {
  // The name becomes part of the path, where a raw '/' or '?' would change which resource is asked
  // for.
  return platform->http_request(http_method::get, base_url + "/users/forum/availability/" + percent_encode(forum_name),
                                {}, {},
                                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                                  on_forumname_reply(done, status, body);
                                });
}

// The account is named by the email in the body and no token is sent, so this works without a
// session. The reply's body is dropped and only its status is reported.
std::shared_ptr<CancellationToken> kelvo_session::send_store_receipt(plat* platform, const std::string& base_url,
                                                                     const std::string& email, const std::string& plan,
                                                                     const std::string& receipt_data,
                                                                     status_done done) {
  return platform->http_request(
      http_method::post, base_url + "/users/payments/apple", {json_type},
      json_body({{"email", email}, {"plan", plan}, {"receipt-data", receipt_data}}),
      [done = std::move(done)](int status, const std::vector<Header>&, std::string) { on_status_reply(done, status); });
}

// The callback captures done and not this, so the session may be destroyed while the request is
// still out. The same holds for the other calls made on a session; keep it so when adding
// captures.
std::shared_ptr<CancellationToken> kelvo_session::get_profile(profile_done done) const {
  return platform->http_request(http_method::get, base_url + "/users/profile/" + percent_encode(email),
                                {{"token", token}}, {},
                                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                                  on_profile_reply(done, status, body);
                                });
}

// All four fields are sent each time. An empty argument goes out as an empty string and is not
// left out, so a caller changing one field should pass the present values of the others.
std::shared_ptr<CancellationToken> kelvo_session::edit_profile(const std::string& name, const std::string& address,
                                                               const std::string& phone, const std::string& company,
                                                               status_done done) const {
  return platform->http_request(
      http_method::post, base_url + "/users/profile/" + percent_encode(email), {json_type, {"token", token}},
      json_body({{"name", name}, {"address", address}, {"phone", phone}, {"company", company}}),
      [done = std::move(done)](int status, const std::vector<Header>&, std::string) { on_status_reply(done, status); });
}

std::shared_ptr<CancellationToken> kelvo_session::get_billing(billing_done done) const {
  return platform->http_request(http_method::get, base_url + "/users/billing/" + percent_encode(email),
                                {{"token", token}}, {},
                                [done = std::move(done)](int status, const std::vector<Header>&, std::string body) {
                                  on_billing_reply(done, status, body);
                                });
}

// The path names the account by its email, and the new forum name goes in the body.
std::shared_ptr<CancellationToken> kelvo_session::change_forumname(const std::string& forum_name,
                                                                   status_done done) const {
  return platform->http_request(
      http_method::post, base_url + "/users/forum/username/change/" + percent_encode(email),
      {json_type, {"token", token}}, json_body({{"username", forum_name}}),
      [done = std::move(done)](int status, const std::vector<Header>&, std::string) { on_status_reply(done, status); });
}

// The new password also fills repeat_password, so the two always match here; comparing what a user
// typed twice has to happen before this call. The method is const: the session keeps the token it
// had, whatever the reply.
std::shared_ptr<CancellationToken> kelvo_session::change_password(const secret_text& current_password,
                                                                  const secret_text& new_password,
                                                                  status_done done) const {
  return platform->http_request_secret(
      http_method::post, base_url + "/users/password/change/" + percent_encode(email), {json_type, {"token", token}},
      shared_body(secret_json_body({{"current_password", current_password.view()},
                                    {"new_password", new_password.view()},
                                    {"repeat_password", new_password.view()}})),
      [done = std::move(done)](int status, const std::vector<Header>&, std::string) { on_status_reply(done, status); });
}

}  // namespace ov
