#include "services/text/json_unescape.h"

#include "services/text/hex_digit.h"
#include "services/text/utf8.h"

namespace ov {

namespace {

// The four hex digits at `at`, or -1 when they are not all there.
long read_hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int digit = hex_digit_value(text[at + k]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

std::string json_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 == text.size()) break;
    const char e = text[i + 1];
    i += 2;
    switch (e) {
      case '"':
      case '\\':
      case '/':
      case '&':
      case '\'':
        out += e;
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        const long unit = read_hex4(text, i);
        if (unit < 0) break;
        i += 4;
        char32_t code_point = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 6 <= text.size() && text[i] == '\\' && text[i + 1] == 'u') {
          const long low = read_hex4(text, i + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            code_point =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            i += 6;
          }
        }
        append_utf8(out, code_point);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

bool json_escapes_are_characters(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    // Any other escape gives one byte other than NUL, or none.
    if (i + 1 == text.size() || text[i + 1] != 'u') {
      // After a backslash that ends the text this goes one past the end, which the loop's "<" test
      // allows for.
      i += 2;
      continue;
    }
    const long unit = read_hex4(text, i + 2);
    if (unit < 0) {
      i += 2;
      continue;
    }
    i += 6;
    // A low half met here stands alone, because a paired one is skipped together with its high
    // half below.
    if (unit == 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
    if (unit < 0xD800 || unit > 0xDBFF) continue;
    // A missing second escape gives -1, which the range test below refuses along with wrong
    // values.
    const long low = i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u' ? read_hex4(text, i + 2) : -1;
    if (low < 0xDC00 || low > 0xDFFF) return false;
    i += 6;
  }
  return true;
}

}  // namespace ov
