#pragma once

#include <limits>
#include <string_view>

namespace ov {

// A whole number in decimal digits, as a header or a JSON member gives it,
// with spaces or tabs around it and nothing else; false for anything else,
// one past the largest number included.
inline bool parse_decimal(std::string_view text, unsigned long long& number) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return false;
  unsigned long long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  number = value;
  return true;
}

}  // namespace ov
