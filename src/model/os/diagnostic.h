#pragma once

#include <string>
#include <vector>

namespace ov {

// The log face of the OS layer, handed to the view and the viewmodels.
class Diagnostic {
 public:
  virtual ~Diagnostic() = default;
  virtual void log(int level, int line, std::string file, std::string message) = 0;
  virtual void log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) = 0;
};

}  // namespace ov
