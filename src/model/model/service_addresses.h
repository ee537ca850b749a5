#pragma once

#include <functional>
#include <string>

namespace ov {

// Where the services of a deployment live. The desktop fills it from the
// native settings store, with compiled-in defaults; tests point it at the
// local service.
struct service_addresses {
  // The identity service's complete tokens endpoint (its path ends in "/tokens").
  std::string tokens_url;
  // The account API's base address, without a trailing slash.
  std::string account_api_url;
  // The password-recovery page of the web dashboard.
  std::string recovery_url;
};

// The settings keys of the addresses, beside "logging_enabled", so that a
// test or a staging set-up can point the client at other servers.
extern const char* const tokens_url_key;
extern const char* const account_api_url_key;
extern const char* const recovery_url_key;

// The compiled-in addresses of the service.
service_addresses default_service_addresses();

// The addresses from a settings lookup (key -> stored text, empty when
// unset); a key that is unset or holds only blanks gives its default.
service_addresses read_service_addresses(const std::function<std::string(const std::string& key)>& setting);

}  // namespace ov
