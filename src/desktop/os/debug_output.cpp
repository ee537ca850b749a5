#include "desktop/os/debug_output.h"

#include <cerrno>

#include <unistd.h>

namespace ov {

std::string debug_line(int line, const std::string& file, const std::string& message) {
  std::string text;
  text.reserve(message.size() + file.size() + 16);
  text += message;
  text += " (";
  text += std::to_string(line);
  text += ") ";
  text += file;
  text += '\n';
  return text;
}

void write_debug_output(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  // A pipe or terminal takes the whole line at once; the loop only matters for
  // a line longer than the pipe buffer or an interrupted call.
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace ov
