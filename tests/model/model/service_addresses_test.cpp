/*
 * Checks how the service addresses are read through a key lookup: a stored value wins over the
 * built-in one, and an unset or blank value gives way to it.
 */
#include "model/model/service_addresses.h"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace ov {
namespace {

// A key missing from the map reads as an empty string, so {} stands for a store where nothing was
// set.
service_addresses read_from(const std::map<std::string, std::string>& stored) {
  return read_service_addresses([&stored](const std::string& key) {
    auto it = stored.find(key);
    return it == stored.end() ? std::string() : it->second;
  });
}

TEST(ServiceAddresses, UnsetKeysGiveTheBuiltInAddresses) {
  const service_addresses a = read_from({});
  const service_addresses d = default_service_addresses();
  EXPECT_EQ(a.tokens_url, d.tokens_url);
  EXPECT_EQ(a.account_api_url, d.account_api_url);
  EXPECT_EQ(a.recovery_url, d.recovery_url);
  // rfind with position 0 can match only at the very start, so this tests the prefix.
  EXPECT_EQ(d.tokens_url.rfind("https://", 0), 0u) << "built-in addresses must be TLS";
  EXPECT_EQ(d.account_api_url.rfind("https://", 0), 0u);
  EXPECT_EQ(d.recovery_url.rfind("https://", 0), 0u);
}

TEST(ServiceAddresses, StoredKeysOverrideTrimmedAndLoseATrailingSlash) {
  // The first key is no address and must not disturb the three that are.
  const service_addresses a = read_from({{"logging_enabled", "true"},
                                         {tokens_url_key, " http://127.0.0.1:25000/v2.0/tokens\n"},
                                         {account_api_url_key, "http://127.0.0.1:25001//"},
                                         {recovery_url_key, "  "}});
  EXPECT_EQ(a.tokens_url, "http://127.0.0.1:25000/v2.0/tokens");
  // Both slashes go, not just the last one.
  EXPECT_EQ(a.account_api_url, "http://127.0.0.1:25001");
  EXPECT_EQ(a.recovery_url, default_service_addresses().recovery_url) << "a blank value falls back";
}

}  // namespace
}  // namespace ov
