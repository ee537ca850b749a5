/*
 * Reads the stall timeout from a settings lookup, parsing the trimmed text digit by digit and
 * answering 60 seconds for whatever it does not accept.
 */
#include "model/model/transfer_settings.h"

namespace ov {

const char* const stall_timeout_key = "stall_timeout_seconds";

std::chrono::milliseconds read_stall_timeout(const std::function<std::string(const std::string& key)>& setting) {
  const std::string text = setting(stall_timeout_key);
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  long long seconds = 0;
  bool digits = first != std::string::npos;
  // A cleared digits flag ends the loop, so seconds is at most 86400 before each multiplication
  // and cannot overflow, however long the text.
  for (auto i = first; digits && i <= last; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      digits = false;
      break;
    }
    seconds = seconds * 10 + (text[i] - '0');
    // A day is more than any transfer waits for a byte.
    if (seconds > 86400) digits = false;
  }
  if (!digits || seconds < 1) return std::chrono::seconds(60);
  return std::chrono::seconds(seconds);
}

}  // namespace ov
