#pragma once

#include <string>

namespace ov {

// The text with its ASCII capitals made small, as header names are compared;
// every other byte, UTF-8 included, stays as it is.
inline std::string ascii_lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace ov
