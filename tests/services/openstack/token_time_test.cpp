/*
 * Checks the readers that turn an ISO UTC stamp or an HTTP date into Unix seconds, and the
 * subtraction that tells how long a token has left. All three answer -1 when they can't tell, so a
 * -1 in these tests is a refusal and not a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/openstack/token_time.h"

namespace {

using ov::openstack::http_date_seconds;
using ov::openstack::iso_utc_seconds;
using ov::openstack::token_seconds_left;

TEST(TokenTime, ReadsTheIdentityServicesTimeStamps) {
  struct stamp {
    std::string text;
    long long seconds;
  };
  // A fraction is dropped and a missing Z still counts as UTC, but an offset such as +01:00 is
  // refused, not shifted.
  const std::vector<stamp> cases = {{"1970-01-01T00:00:00Z", 0},
                                    {"2026-12-17T20:16:05Z", 1797538565},
                                    {"2026-12-17T20:16:05.123456Z", 1797538565},
                                    {"2026-12-17T20:16:05", 1797538565},
                                    {"2024-02-29T12:00:00Z", 1709208000},
                                    {"9999-12-31T23:59:59Z", 253402300799},
                                    {"2026-13-01T00:00:00Z", -1},
                                    {"2026-12-17 20:16", -1},
                                    {"2026-12-17T20:16:05+01:00", -1},
                                    {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(iso_utc_seconds(c.text), c.seconds) << c.text;
  EXPECT_EQ(http_date_seconds("Thu, 17 Dec 2026 20:16:05 GMT"), 1797538565);
  EXPECT_EQ(http_date_seconds("Thu, 17 Dux 2026 20:16:05 GMT"), -1);
  EXPECT_EQ(http_date_seconds("17 Dec 2026 20:16:05"), -1);
}

TEST(TokenTime, WhatIsLeftCountsFromTheReplysDateElseFromTheIssue) {
  // The reply's date wins: 21:00:00 less 20:59:55 is 5, where the issue time would have given
  // 3600.
  EXPECT_EQ(token_seconds_left("2026-12-17T21:00:00Z", "Thu, 17 Dec 2026 20:59:55 GMT", "2026-12-17T20:00:00Z"), 5);
  EXPECT_EQ(token_seconds_left("2026-12-17T21:00:00Z", "", "2026-12-17T20:00:00Z"), 3600);
  // Nine seconds past expiry gives 0, because a negative result would look like the -1 for
  // unknown.
  EXPECT_EQ(token_seconds_left("2026-12-17T21:00:00Z", "Thu, 17 Dec 2026 21:00:09 GMT", ""), 0);
  EXPECT_EQ(token_seconds_left("", "Thu, 17 Dec 2026 20:59:55 GMT", ""), -1);
  EXPECT_EQ(token_seconds_left("2026-12-17T21:00:00Z", "", ""), -1);
  // Far ahead: more seconds than a clock of nanoseconds counts.
  EXPECT_EQ(token_seconds_left("9999-12-31T23:59:59Z", "Thu, 17 Dec 2026 21:00:00 GMT", ""),
            253402300799LL - 1797541200LL);
  EXPECT_EQ(token_seconds_left("1999-12-31T23:59:59Z", "Thu, 17 Dec 2026 21:00:00 GMT", ""), 0);
}

}  // namespace
