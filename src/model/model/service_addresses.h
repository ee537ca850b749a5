#pragma once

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

}  // namespace ov
