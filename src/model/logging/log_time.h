#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ratio>
#include <string>

namespace ov {

// The log's clock: UTC from the system clock in units of 100 ns.
using log_ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
using log_time = std::chrono::time_point<std::chrono::system_clock, log_ticks>;

// Where the log takes its times from; tests hand in a fixed one.
using log_clock = std::function<log_time()>;

log_time log_clock_now();

// HH:MM:SS.fffffff of the time's UTC day.
std::string log_time_of_day(log_time time);

// YYYY-MM-DD HH:MM:SS.fffffff UTC
std::string log_timestamp(log_time time);

}  // namespace ov
