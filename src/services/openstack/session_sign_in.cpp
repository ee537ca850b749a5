#include "services/openstack/session.h"
#include "services/openstack/token_reader.h"
#include "services/openstack/token_time.h"
#include "services/platform/transport_rules.h"
#include "services/text/json_escape.h"

namespace ov::openstack {

std::string session::sign_in_body(const std::string& user_name, const std::string& password,
                                  const std::string& tenant_name) {
  std::string body = R"({"auth":{"passwordCredentials":{"password":")";
  body += json_escape(password);
  body += R"(","username":")";
  body += json_escape(user_name);
  body += R"("},"tenantName":")";
  body += json_escape(tenant_name);
  body += R"("}})";
  return body;
}

std::shared_ptr<CancellationToken> session::sign_in(plat* platform, const std::string& user_name,
                                                    const std::string& password, const std::string& tenant_name,
                                                    const std::string& identity_url, sign_in_done done) {
  return platform->http_request(
      http_method::post, identity_url, {Header("Content-Type", "application/json")},
      sign_in_body(user_name, password, tenant_name),
      [platform, done = std::move(done), user_name, password, tenant_name, identity_url](
          int status, const std::vector<Header>& headers, std::string body) {
        on_sign_in_reply(
            platform,
            [&](std::unique_ptr<session> made, std::string refusal) {
              // Kept for the renewals of this sign-in's token, and for them only.
              if (made) {
                made->renewal = std::make_shared<token_renewal>(
                    platform, made->token, token_renewal::credentials{user_name, password, tenant_name, identity_url},
                    made->token_seconds_left);
              }
              done(std::move(made), std::move(refusal));
            },
            user_name, status, headers, body);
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
  if (reader.token.empty() || reader.storage_url.empty()) {
    done(nullptr, {});
    return;
  }
  // Every later request would carry the token to this address.
  if (const std::string refusal = url_refusal(reader.storage_url); !refusal.empty()) {
    platform->log(4, __LINE__, "src/services/openstack", "The identity service's storage address: " + refusal);
    done(nullptr, storage_address_refusal(url_fault(reader.storage_url)));
    return;
  }
  auto made = std::make_unique<session>();
  made->platform = platform;
  made->token = std::move(reader.token);
  made->storage_url = std::move(reader.storage_url);
  made->container = user_name;
  std::string date;
  for (const Header& header : headers) {
    if (header.name.size() == 4 && (header.name[0] | 0x20) == 'd' && (header.name[1] | 0x20) == 'a' &&
        (header.name[2] | 0x20) == 't' && (header.name[3] | 0x20) == 'e') {
      date = header.value;
      break;
    }
  }
  made->token_seconds_left = openstack::token_seconds_left(reader.expires, date, reader.issued_at);
  done(std::move(made), {});
}

}  // namespace ov::openstack
