#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/plat.h"

namespace ov::openstack {

// One signed-in user of the storage platform: the token that authorises
// every request, the object store's public URL from the identity service's
// catalogue, and the user's container. Made only by a successful sign_in and
// never changed afterwards.
class session {
 public:
  using sign_in_done = std::function<void(std::unique_ptr<session>)>;

  plat* platform = nullptr;  // not owned; outlives every session
  std::string token;
  std::string storage_url;
  std::string container;

  // Asks the identity service at `identity_url` (its complete tokens
  // endpoint, a deployment setting of the caller) for a token with password
  // credentials. done runs once, on the platform's thread, with the new
  // session or with none.
  static std::shared_ptr<CancellationToken> sign_in(plat* platform, const std::string& user_name,
                                                    const std::string& password, const std::string& tenant_name,
                                                    const std::string& identity_url, sign_in_done done);

  // The token request's body, exactly as sent.
  static std::string sign_in_body(const std::string& user_name, const std::string& password,
                                  const std::string& tenant_name);

  static void on_sign_in_reply(plat* platform, const sign_in_done& done, const std::string& user_name, int status,
                               const std::vector<Header>& headers, const std::string& body);
};

}  // namespace ov::openstack
