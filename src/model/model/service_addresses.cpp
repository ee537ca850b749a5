/*
 * Builds the service addresses from a settings lookup, falling back to the compiled-in value key
 * by key. Each stored text loses its surrounding blanks before it is tested for emptiness, so
 * overriding one address leaves the others at their defaults.
 */
#include "model/model/service_addresses.h"

namespace ov {

const char* const tokens_url_key = "tokens_url";
const char* const account_api_url_key = "account_api_url";
const char* const recovery_url_key = "recovery_url";

service_addresses default_service_addresses() {
  service_addresses a;
  a.tokens_url = "https://identity.kelvo.com/v2.0/tokens";
  a.account_api_url = "https://api.kelvo.com";
  a.recovery_url = "https://dashboard.kelvo.com/recovery/";
  return a;
}

namespace {

std::string trimmed(const std::string& text) {
  const char* const blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  // A non-blank exists by now, so the second search succeeds too. " ab " has first 1 and last 2,
  // giving a length of 2.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string read_or(const std::function<std::string(const std::string&)>& setting, const char* key,
                    const std::string& fallback) {
  std::string value = trimmed(setting(key));
  return value.empty() ? fallback : value;
}

}  // namespace

// The lookup is called once per key and must hold a function: an empty std::function throws
// std::bad_function_call.
service_addresses read_service_addresses(const std::function<std::string(const std::string& key)>& setting) {
  const service_addresses defaults = default_service_addresses();
  service_addresses a;
  a.tokens_url = read_or(setting, tokens_url_key, defaults.tokens_url);
  a.account_api_url = read_or(setting, account_api_url_key, defaults.account_api_url);
  a.recovery_url = read_or(setting, recovery_url_key, defaults.recovery_url);
  // Account paths are appended with a leading "/", so a base written with a
  // trailing one would double it.
  while (!a.account_api_url.empty() && a.account_api_url.back() == '/') a.account_api_url.pop_back();
  return a;
}

}  // namespace ov
