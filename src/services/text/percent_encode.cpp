/*
 * Encodes and decodes percent escapes byte by byte, without regard to character boundaries. Both
 * encoders share one helper, whose flag decides only whether "/" is kept.
 */
#include "services/text/percent_encode.h"

#include "services/text/hex_digit.h"

namespace ov {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string encode(std::string_view value, bool keep_slash) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    // Unsigned, so that the shift gives an index from 0 to 15: byte 0xE9 becomes "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte) || (keep_slash && c == '/')) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

std::string percent_encode(std::string_view value) { return encode(value, false); }

std::string percent_encode_path(std::string_view path) { return encode(path, true); }

std::string percent_decode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie inside the text; a "%4" at the end is copied as it is.
    if (value[i] == '%' && i + 2 < value.size()) {
      const int high = hex_digit_value(value[i + 1]);
      const int low = hex_digit_value(value[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        // Skips the digits, and the loop's own step skips the "%". Decoded bytes are not looked at
        // again, so "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out += value[i];
  }
  return out;
}

}  // namespace ov
