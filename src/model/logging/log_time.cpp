/*
 * Reads the clock in the log's ticks and formats times as text. The full timestamp puts the date
 * before the time-of-day text, and both floor to the same UTC day, so the two parts agree.
 */
#include "model/logging/log_time.h"

#include <date/date.h>

#include <cstdio>

namespace ov {

log_time log_clock_now() { return std::chrono::time_point_cast<log_ticks>(std::chrono::system_clock::now()); }

// Flooring to the day keeps times before 1970 inside [00:00, 24:00) too.
std::string log_time_of_day(log_time time) {
  const auto since_midnight = time - date::floor<date::days>(time);
  const date::hh_mm_ss<log_ticks> clock(since_midnight);
  char text[32];
  // The fraction is a count of 100 ns ticks padded to seven digits; without the padding 5 ms,
  // 50000 ticks, would print as .50000 instead of .0050000.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%07lld", static_cast<int>(clock.hours().count()),
                static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()),
                static_cast<long long>(clock.subseconds().count()));
  return text;
}

std::string log_timestamp(log_time time) {
  const date::year_month_day day(date::floor<date::days>(time));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u ", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text + log_time_of_day(time) + " UTC";
}

}  // namespace ov
