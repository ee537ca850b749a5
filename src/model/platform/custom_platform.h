#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/os/os_io.h"
#include "model/platform/device_platform.h"

namespace ov {

// The model's platform adapter: the device forwarding plus the switchable log.
// The logging state is read and changed only under its own mutex, which never
// nests with a model mutex; the settings screen switches it from the UI thread.
class custom_platform : public device_platform {
 public:
  custom_platform(std::string data_directory, std::shared_ptr<OsIo> os, bool logging_enabled);

  bool logging_enabled() const;
  void set_logging_enabled(bool on);

  // Reach the debug output only while logging is on.
  void log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) override;
  void log(int level, int line, const char* file, const std::string& message) override;

 private:
  const std::string log_dir;
  bool logging;
  std::string log_buffer;
  mutable std::mutex mutex;
  bool flush_in_flight = false;
};

}  // namespace ov
