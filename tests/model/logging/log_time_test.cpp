/*
 * Checks the two text forms of a log time, the clock that supplies it and the names of the HTTP
 * methods. Fixed instants go through both formatters, so the time of day and the full stamp must
 * agree. The clock is tested by enclosing its reading between two of the system clock.
 */
#include "model/logging/log_time.h"

#include <date/date.h>
#include <gtest/gtest.h>

#include <chrono>

#include "model/logging/http_method_name.h"

namespace ov {
namespace {

using namespace std::chrono_literals;

log_time at(date::year_month_day day, log_ticks since_midnight) {
  return log_time(date::sys_days(day)) + since_midnight;
}

struct stamp_case {
  const char* name;
  log_time time;
  const char* time_of_day;
  const char* timestamp;
};

void PrintTo(const stamp_case& c, std::ostream* out) { *out << c.name; }

class LogStamps : public ::testing::TestWithParam<stamp_case> {};

TEST_P(LogStamps, AreUtcWithSevenFractionDigits) {
  const auto& c = GetParam();
  EXPECT_EQ(log_time_of_day(c.time), c.time_of_day);
  EXPECT_EQ(log_timestamp(c.time), c.timestamp);
}

// 12345 ticks are 0.0012345 s, so the fraction needs leading zeros. One tick before the epoch must
// round down to the previous day; rounding towards zero would give 1970.
INSTANTIATE_TEST_SUITE_P(
    Clock, LogStamps,
    ::testing::Values(stamp_case{"epoch", log_time(log_ticks(0)), "00:00:00.0000000",
                                 "1970-01-01 00:00:00.0000000 UTC"},
                      stamp_case{"leap_day", at(date::year(2024) / 2 / 29, 13h + 7min + 5s + log_ticks(12345)),
                                 "13:07:05.0012345", "2024-02-29 13:07:05.0012345 UTC"},
                      stamp_case{"last_tick_of_a_year", at(date::year(2023) / 12 / 31, 24h - log_ticks(1)),
                                 "23:59:59.9999999", "2023-12-31 23:59:59.9999999 UTC"},
                      stamp_case{"one_tick_before_the_epoch", log_time(log_ticks(-1)), "23:59:59.9999999",
                                 "1969-12-31 23:59:59.9999999 UTC"},
                      stamp_case{"whole_seconds_keep_their_zeros", at(date::year(2001) / 9 / 9, 1h + 46min + 40s),
                                 "01:46:40.0000000", "2001-09-09 01:46:40.0000000 UTC"}),
    [](const ::testing::TestParamInfo<stamp_case>& info) { return info.param.name; });

TEST(LogClock, IsTheSystemClockIn100NanosecondUnits) {
  const auto before = std::chrono::system_clock::now();
  const auto now = log_clock_now();
  const auto after = std::chrono::system_clock::now();
  // The system clock may be finer than 100 ns, so one tick of slack on either side absorbs a
  // difference in rounding.
  EXPECT_GE(now, std::chrono::time_point_cast<log_ticks>(before) - log_ticks(1));
  EXPECT_LE(now, std::chrono::time_point_cast<log_ticks>(after) + log_ticks(1));
}

TEST(HttpMethodName, NamesTheSevenCodesAndNothingElse) {
  const char* names[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "OPTIONS", "HEAD"};
  for (int code = 0; code < 7; ++code) EXPECT_STREQ(http_method_name(static_cast<http_method>(code)), names[code]);
  // The values -1 and 7 sit just outside the range of 0 to 6, where a bounds check off by one
  // would show.
  for (int code : {-1, 7, 9, 1000}) EXPECT_STREQ(http_method_name(static_cast<http_method>(code)), "UNKNOWN");
}

}  // namespace
}  // namespace ov
