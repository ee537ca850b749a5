#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ov {

// The settings key, beside "logging_enabled": how many seconds a request may
// move no byte before it fails (the OS layer's stall timeout).
extern const char* const stall_timeout_key;

// The stall timeout from a settings lookup (key -> stored text, empty when
// unset); unset, blank or not a whole number of seconds from 1 to a day
// gives 60 seconds.
std::chrono::milliseconds read_stall_timeout(const std::function<std::string(const std::string& key)>& setting);

}  // namespace ov
