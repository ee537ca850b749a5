/*
 * Signs a user in to the identity service and turns its reply into a session. sign_in goes through
 * request_token, whose reply handler runs on_sign_in_reply to read the token and the storage
 * address, check that address and work out how long the token lasts. A renewal calls request_token
 * directly, so it gets a new token without building another token_renewal. Completion gets either
 * a session, or null with a refusal text that is empty unless the storage address was refused.
 */
#include "services/openstack/session.h"
#include "services/openstack/token_reader.h"
#include "services/openstack/token_time.h"
#include "services/platform/transport_rules.h"
#include "services/text/json_escape.h"

namespace ov::openstack {

namespace {

constexpr std::string_view body_start = R"({"auth":{"passwordCredentials":{"password":")";
constexpr std::string_view after_password = R"(","username":")";
// Closes both the user name's string and passwordCredentials, so that tenantName lands beside
// passwordCredentials inside auth.
constexpr std::string_view after_user = R"("},"tenantName":")";
constexpr std::string_view body_end = R"("}})";

}  // namespace

secret_text session::sign_in_body(const std::string& user_name, const secret_text& password,
                                  const std::string& tenant_name) {
  // Built at its final size: a body that grew would leave copies of the
  // password behind in the buffers it outgrew.
  secret_text body;
  // The sum has to name the same pieces as the appends below, with values measured in their
  // escaped form: a field added to one and not to the other breaks the size.
  body.reserve(body_start.size() + json_escaped_size(password.view()) + after_password.size() +
               json_escaped_size(user_name) + after_user.size() + json_escaped_size(tenant_name) + body_end.size());
  body.append(body_start);
  json_escape_into(password.view(), body);
  body.append(after_password);
  json_escape_into(user_name, body);
  body.append(after_user);
  json_escape_into(tenant_name, body);
  body.append(body_end);
  return body;
}

// Hands the HTTP status on beside the session, which lets a renewal tell refused credentials from
// an identity service that failed or gave no answer.
std::shared_ptr<CancellationToken> session::request_token(plat* platform, const std::string& user_name,
                                                          const secret_text& password, const std::string& tenant_name,
                                                          const std::string& identity_url, token_done done) {
  return platform->http_request_secret(
      http_method::post, identity_url, {Header("Content-Type", "application/json")},
      std::make_shared<const secret_text>(sign_in_body(user_name, password, tenant_name)),
      [platform, done = std::move(done), user_name](int status, const std::vector<Header>& headers,
                                                    std::string body) {
        // The inner callback captures by reference; this holds because on_sign_in_reply calls it
        // exactly once on every path, before it returns.
        on_sign_in_reply(
            platform,
            [&](std::unique_ptr<session> made, std::string refusal) {
              done(status, std::move(made), std::move(refusal));
            },
            user_name, status, headers, body);
      });
}

std::shared_ptr<CancellationToken> session::sign_in(plat* platform, const std::string& user_name,
                                                    const secret_text& password, const std::string& tenant_name,
                                                    const std::string& identity_url, sign_in_done done) {
  // Kept for the renewals of this sign-in's token, and for them only; the
  // copy is wiped with the completion, or handed on to the renewal.
  auto kept = std::make_shared<token_renewal::credentials>(
      token_renewal::credentials{user_name, password, tenant_name, identity_url});
  return request_token(platform, user_name, password, tenant_name, identity_url,
                       [platform, done = std::move(done), kept](int, std::unique_ptr<session> made,
                                                                std::string refusal) {
                         // Only a sign-in that made a session gets a renewal. The token is copied,
                         // since the session keeps its own, while the credentials move out of
                         // kept.
                         if (made) {
                           made->renewal = std::make_shared<token_renewal>(platform, made->token, std::move(*kept),
                                                                           made->token_seconds_left);
                         }
                         // Runs on success and failure alike, and before done, so the password is
                         // gone from kept by the time the caller's code runs.
                         kept->password.wipe();
                         done(std::move(made), std::move(refusal));
                       });
}

std::string session::storage_address_refusal(address_fault fault) {
  switch (fault) {
    case address_fault::plain_http:
      return "The storage service's address is not secure (plain http to another computer)";
    case address_fault::not_https:
      return "The storage service's address is not secure (it does not use https)";
    case address_fault::not_an_address:
      return "The storage service's address is not a web address";
    case address_fault::none:
      break;
  }
  return {};
}

void session::on_sign_in_reply(plat* platform, const sign_in_done& done, const std::string& user_name, int status,
                               const std::vector<Header>& headers, const std::string& body) {
  if (status < 200 || status > 299) {
    done(nullptr, {});
    return;
  }
  token_reader reader;
  reader.read(body);
  // A 2xx reply without a token or a swift address ends like a refused status: no session and no
  // text.
  if (reader.token.empty() || reader.storage_url.empty()) {
    done(nullptr, {});
    return;
  }
  // Every later request would carry the token to this address.
  if (const std::string refusal = url_refusal(reader.storage_url); !refusal.empty()) {
    // The log gets the detailed reason, the caller one of the fixed sentences above.
    platform->log(4, __LINE__, "src/services/openstack", "The identity service's storage address: " + refusal);
    done(nullptr, storage_address_refusal(url_fault(reader.storage_url)));
    return;
  }
  auto made = std::make_unique<session>();
  made->platform = platform;
  made->token = std::move(reader.token);
  made->storage_url = std::move(reader.storage_url);
  // The user's container carries the user's name.
  made->container = user_name;
  std::string date;
  for (const Header& header : headers) {
    // Setting bit 0x20 folds ASCII capitals to small letters ('D', 0x44, becomes 'd', 0x64), so
    // "Date" and "date" both match. The first match wins.
    if (header.name.size() == 4 && (header.name[0] | 0x20) == 'd' && (header.name[1] | 0x20) == 'a' &&
        (header.name[2] | 0x20) == 't' && (header.name[3] | 0x20) == 'e') {
      date = header.value;
      break;
    }
  }
  // Measured between the service's own time stamps, so a wrong local clock does not matter;
  // without a Date header, issued_at stands in. The namespace is spelled out because the session
  // has a member of the same name.
  made->token_seconds_left = openstack::token_seconds_left(reader.expires, date, reader.issued_at);
  done(std::move(made), {});
}

}  // namespace ov::openstack
