#include "model/platform/custom_platform.h"

#include <utility>

namespace ov {

custom_platform::custom_platform(std::string data_directory, std::shared_ptr<OsIo> os, bool logging_enabled)
    : device_platform(data_directory, std::move(os)), log_dir(std::move(data_directory)), logging(logging_enabled) {}

bool custom_platform::logging_enabled() const {
  std::lock_guard<std::mutex> lock(mutex);
  return logging;
}

void custom_platform::set_logging_enabled(bool on) {
  std::lock_guard<std::mutex> lock(mutex);
  logging = on;
}

// The debug line is written under the mutex so that a switch-off that has
// returned is never followed by a line from a log call that raced it.
void custom_platform::log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!logging) return;
  device_platform::log_lines(level, line, file, lines);
}

void custom_platform::log(int level, int line, const char* file, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex);
  if (!logging) return;
  device_platform::log(level, line, file, message);
}

}  // namespace ov
