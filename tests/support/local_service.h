#pragma once

#include <map>
#include <string>

#include "support/http_client.h"

namespace ov {
namespace test {

// The local service that scripts/local-service started for this test run: its
// addresses, read from $KELVO_LOCAL_SERVICE/env, and fresh users made through
// its administration endpoint, so that no two tests share a container. Each
// user lives in a storage account of its own: another user's token is
// refused on its container.
class local_service {
 public:
  struct user {
    std::string email;
    std::string password;
    std::string container;    // named after the user
    std::string storage_url;  // the user's own storage account
  };

  // Throws std::runtime_error when the service's settings cannot be read.
  local_service();
  explicit local_service(const std::string& root);

  const std::string& tenant() const { return tenant_; }
  const std::string& tokens_url() const { return tokens_url_; }
  const std::string& account_api_url() const { return account_api_url_; }
  const std::string& admin_url() const { return admin_url_; }
  // Any other entry of the settings file; empty when absent.
  std::string value(const std::string& key) const;

  // An ASCII address not used before: the running test's name, the process
  // id with a random tag of this run, and a counter, at "kelvo.test".
  static std::string unique_email();

  // A JSON string literal of the text (RFC 8259 escaping), for request bodies.
  static std::string json_quote(const std::string& text);

  // The text of a string member `"key":"..."` of a compact JSON reply,
  // escapes kept but for "\/"; empty when there is none.
  static std::string string_member(const std::string& body, const std::string& key);

  // A new user and its container, with the profile's name when one is
  // given; throws std::runtime_error when the service refuses. A busy
  // answer is asked again; the service answers a repeat of a creation whose
  // reply was lost as it answered the first.
  user create_user() const;
  user create_user(const std::string& email, const std::string& password, const std::string& name = "") const;

  // The identity service's reply to a token request for the user (the
  // token and the storage address are in its body), for setting up or
  // checking a test; a busy answer is asked again.
  http_client::reply identity_sign_in(const std::string& email, const std::string& password) const;

 private:
  std::map<std::string, std::string> values_;
  std::string tenant_, tokens_url_, account_api_url_, admin_url_;
};

}  // namespace test
}  // namespace ov
