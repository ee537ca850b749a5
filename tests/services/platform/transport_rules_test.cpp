/*
 * Runs a table of URLs through the rule that lets https reach remote hosts but keeps plain http on
 * loopback. A refusal comes back as text and consent as an empty string, so the tests look at
 * emptiness and print the text when a case fails.
 */
#include "services/platform/transport_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct url_case {
  const char* url;
  bool allowed;
};

class transport_rule : public ::testing::TestWithParam<url_case> {};

TEST_P(transport_rule, AllowsHttpsAndPlainHttpToThisComputerOnly) {
  const url_case c = GetParam();
  const std::string refusal = ov::url_refusal(c.url);
  EXPECT_EQ(refusal.empty(), c.allowed) << c.url << ": " << refusal;
}

INSTANTIATE_TEST_SUITE_P(
    urls, transport_rule,
    ::testing::Values(url_case{"https://identity.kelvo.com/v2.0/tokens", true}, url_case{"HTTPS://api.kelvo.com", true},
                      url_case{"http://127.0.0.1:8080/v1/AUTH_a", true}, url_case{"http://127.1.2.3/x", true},
                      url_case{"http://localhost:5000/v2.0", true}, url_case{"http://LocalHost/", true},
                      url_case{"http://[::1]:8080/v1", true}, url_case{"http://user:pw@127.0.0.1/x", true},
                      url_case{"http://api.kelvo.com", false}, url_case{"http://10.0.0.1:8080/v1", false},
                      url_case{"http://128.0.0.1/", false}, url_case{"http://127.0.0.1.example.com/", false},
                      url_case{"http://localhost.example.com/", false},
                      url_case{"http://127.0.0.1@example.com/", false}, url_case{"http://127.0.0/", false},
                      url_case{"http://[::2]/", false}, url_case{"ftp://127.0.0.1/", false},
                      url_case{"file:///etc/passwd", false}, url_case{"127.0.0.1:8080/v1", false},
                      url_case{"", false}));

TEST(transport_rules, ARefusalSaysWhy) {
  EXPECT_NE(ov::address_refusal("http", "api.kelvo.com").find("only https:// may leave this computer"),
            std::string::npos);
  EXPECT_TRUE(ov::address_refusal("https", "api.kelvo.com").empty());
  EXPECT_TRUE(ov::is_loopback_host("::1"));
  // 256 doesn't fit in one byte of an IPv4 address, so the leading 127 isn't enough.
  EXPECT_FALSE(ov::is_loopback_host("127.0.0.256"));
}

}  // namespace
