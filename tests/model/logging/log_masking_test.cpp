/*
 * Checks what masking leaves of headers and bodies before they are logged. A header is judged by
 * its whole name, and a secret one loses its value. In a JSON body the value under a secret key is
 * replaced and the surrounding text stays as it was. A body that is not one complete JSON value is
 * either shown unchanged or replaced whole by the mask, as the cases that name a secret show.
 */
#include "model/logging/log_masking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov {
namespace {

const std::string mask = log_mask;
// The replacement is a JSON string even where the value was a number, a literal, an array or an
// object, so a valid body stays valid.
const std::string quoted_mask = "\"" + mask + "\"";

TEST(SecretHeaders, AreNamedWithoutRegardToCase) {
  for (const char* name : {"X-Auth-Token", "x-auth-token", "X-AUTH-TOKEN", "token", "Token", "Authorization", "cookie",
                           "Set-Cookie", "X-Storage-Token", "x-subject-token", "X-Auth-Key"}) {
    EXPECT_TRUE(is_secret_header(name)) << name;
  }
  // "tokens" and "X-Auth-Token-Expires" contain a secret name but are not one: the match covers
  // the whole name, not a part of it.
  for (const char* name : {"Content-Type", "X-Copy-From", "tokens", "X-Auth-Token-Expires", "", "app-name", "ETag"}) {
    EXPECT_FALSE(is_secret_header(name)) << name;
  }
}

// An empty secret value gets the mask too, so the log does not tell that it was empty. The names
// keep the case they came in.
TEST(SecretHeaders, LoseOnlyTheirValuesAndKeepTheirOrder) {
  const std::vector<Header> sent{Header("Content-Type", "application/json"), Header("x-auth-token", "AUTH_tk1234"),
                                 Header("Set-Cookie", "s=1; Path=/"), Header("token", "")};
  const std::vector<Header> shown{Header("Content-Type", "application/json"), Header("x-auth-token", mask),
                                  Header("Set-Cookie", mask), Header("token", mask)};
  EXPECT_EQ(masked_headers(sent), shown);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct body_case {
  const char* name;
  std::string body;
  std::string shown;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of its
// contents.
void PrintTo(const body_case& c, std::ostream* out) { *out << c.name; }

class MaskedBody : public ::testing::TestWithParam<body_case> {};

TEST_P(MaskedBody, ShowsNoSecret) { EXPECT_EQ(masked_body(GetParam().body), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Bodies, MaskedBody,
    ::testing::Values(
        body_case{"empty", "", ""},
        body_case{"no_secret", R"({"email":"a@b.c","name":"Zoë"})", R"({"email":"a@b.c","name":"Zoë"})"},
        body_case{"password", R"({"email":"a@b.c","password":"s3cr\"et"})",
                  R"({"email":"a@b.c","password":)" + quoted_mask + "}"},
        body_case{"every_password_field",
                  R"({"current_password":"old","new_password":"new1","repeat_password":"new1"})",
                  R"({"current_password":)" + quoted_mask + R"(,"new_password":)" + quoted_mask +
                      R"(,"repeat_password":)" + quoted_mask + "}"},
        body_case{"receipt", R"({"email":"a@b.c","plan":"p1","receipt-data":"MIIT..."})",
                  R"({"email":"a@b.c","plan":"p1","receipt-data":)" + quoted_mask + "}"},
        body_case{"token_object_whole", R"({"access":{"token":{"id":"gAAAA","tenant":{"id":"t"}},"user":{}}})",
                  R"({"access":{"token":)" + quoted_mask + R"(,"user":{}}})"},
        body_case{"any_depth_and_in_arrays", R"([{"a":[{"b":{"Token":"x"}}]},{"PASSWORD":null}])",
                  R"([{"a":[{"b":{"Token":)" + quoted_mask + R"(}}]},{"PASSWORD":)" + quoted_mask + "}]"},
        body_case{"number_and_literal_values", R"({"token":12345,"password":true})",
                  R"({"token":)" + quoted_mask + R"(,"password":)" + quoted_mask + "}"},
        body_case{"array_value", R"({"token":["a","b"]})", R"({"token":)" + quoted_mask + "}"},
        body_case{"escaped_key", R"({"pass\u0077ord":"x","to\u006Ben":"y"})",
                  R"({"pass\u0077ord":)" + quoted_mask + R"(,"to\u006Ben":)" + quoted_mask + "}"},
        body_case{"whitespace_kept", "{ \"password\" :\t\"x\" ,\n\"a\": 1 }",
                  "{ \"password\" :\t" + quoted_mask + " ,\n\"a\": 1 }"},
        body_case{"secret_name_only_as_a_value", R"({"field":"password"})", R"({"field":"password"})"},
        body_case{"truncated_with_a_secret", R"({"email":"a@b.c","password":"s3cr)", mask},
        body_case{"truncated_with_an_escaped_secret", R"({"pass\u0077ord":"s3cr)", mask},
        body_case{"garbage_after_the_value", R"({"a":1} {"password":"x"})", mask},
        body_case{"form_text_naming_a_secret", "user=a&Password=x", mask},
        body_case{"plain_text", "a.txt\nb/c.png\n", "a.txt\nb/c.png\n"},
        body_case{"plain_error_text", "<html><h1>Unauthorized</h1></html>", "<html><h1>Unauthorized</h1></html>"},
        body_case{"nul_inside", std::string("{\"a\":1}\0{\"token\":\"x\"}", 21), mask}),
    [](const ::testing::TestParamInfo<body_case>& info) { return info.param.name; });

TEST(MaskedBodies, TellNeitherTheValueNorItsLength) {
  EXPECT_EQ(masked_body(R"({"password":"a"})"), masked_body(R"({"password":"a much longer password"})"));
  // Neither text is closed, so this pair covers the replacement of the whole body, where the pair
  // above covers that of a single value.
  EXPECT_EQ(masked_body(R"({"password":"a)"), masked_body(R"({"password":"a much longer)"));
  EXPECT_EQ(masked_headers({Header("X-Auth-Token", "a")}), masked_headers({Header("X-Auth-Token", "abcdefgh")}));
}

}  // namespace
}  // namespace ov
