/*
 * Checks how HTTP codes are sorted into the smaller set of statuses, with codes on both sides of
 * the range edges, and which text belongs to each status.
 */
#include "services/kelvo/http_status.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ov::http_status;

struct status_case {
  int http;
  http_status mapped;
};

class StatusMapping : public ::testing::TestWithParam<status_case> {};

TEST_P(StatusMapping, FollowsTheRanges) {
  EXPECT_EQ(ov::http_status_from(GetParam().http), GetParam().mapped) << GetParam().http;
}

// The edges 200 to 299 give success and 500 to 599 internal_server. Of the 4xx codes tried here,
// 400, 401, 403 and 404 have a status of their own and the others, such as 409, fall to fail, as
// do redirects, 0 and negative numbers.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusMapping,
    ::testing::Values(status_case{0, http_status::fail}, status_case{100, http_status::fail},
                      status_case{199, http_status::fail}, status_case{200, http_status::success},
                      status_case{204, http_status::success}, status_case{299, http_status::success},
                      status_case{300, http_status::fail}, status_case{302, http_status::fail},
                      status_case{400, http_status::bad_request}, status_case{401, http_status::authn},
                      status_case{402, http_status::fail}, status_case{403, http_status::authz},
                      status_case{404, http_status::not_found}, status_case{405, http_status::fail},
                      status_case{409, http_status::fail}, status_case{499, http_status::fail},
                      status_case{500, http_status::internal_server}, status_case{503, http_status::internal_server},
                      status_case{599, http_status::internal_server}, status_case{600, http_status::fail},
                      status_case{-200, http_status::fail}, status_case{-1, http_status::fail}));

TEST(StatusText, NamesEachValueAndUnknownBeyond) {
  // The position in the array is the enum's numeric value, so reordering the enum breaks this
  // test.
  const char* expected[] = {"success", "fail",        "not found",       "authz",
                            "authn",   "bad request", "internal server", "kelvo session"};
  for (int value = 0; value < 8; ++value) {
    EXPECT_STREQ(ov::http_status_text(static_cast<http_status>(value)), expected[value]);
  }
  // 8 and -1 lie just outside 0 to 7, so the function must cope with a cast that matches no named
  // value.
  EXPECT_STREQ(ov::http_status_text(static_cast<http_status>(8)), "unknown");
  EXPECT_STREQ(ov::http_status_text(static_cast<http_status>(-1)), "unknown");
}

}  // namespace
