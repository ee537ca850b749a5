/*
 * Recognizes one JSON token at a given index and reports where it ends, keeping no state between
 * calls. The string, number and word matchers return the index just past the token or
 * json_not_value, so a caller can try them in turn at the same spot. What follows a token is left
 * for the caller to judge. The two span helpers then compare or copy the bytes found.
 */
#include "services/json/json_scan.h"

#include <cstring>

namespace ov {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint32_t skip_digits(const char* text, std::uint32_t i) {
  while (is_digit(text[i])) ++i;
  return i;
}

}  // namespace

// The result lies past the closing quote, so the contents run from index + 1 to the result - 1:
// for "ab" at index 5 the result is 9 and the contents are [6, 8).
std::uint32_t json_scan_string(const char* text, std::uint32_t index) {
  if (text[index] != '"') return json_not_value;
  std::uint32_t i = index + 1;
  for (;;) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0) return json_not_value;
    if (c == '"') return i + 1;
    if (c < 0x20) return json_not_value;
    if (c != '\\') {
      ++i;
      continue;
    }
    // The current byte is a backslash and not the NUL, so one more byte may be read.
    const char e = text[i + 1];
    switch (e) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        i += 2;
        break;
      case 'u':
        // Each digit is tested before the next is read, so a NUL ends the
        // check without reading beyond it.
        for (std::uint32_t k = 2; k < 6; ++k) {
          if (!is_hex(text[i + k])) return json_not_value;
        }
        i += 6;
        break;
      default:
        return json_not_value;
    }
  }
}

std::uint32_t json_scan_number(const char* text, std::uint32_t index) {
  std::uint32_t i = index;
  if (text[i] == '-') ++i;
  // A leading zero stands alone: 012 ends after the 0, and the 12 is left to the caller.
  if (text[i] == '0') {
    ++i;
  } else if (text[i] >= '1' && text[i] <= '9') {
    i = skip_digits(text, i + 1);
  } else {
    return json_not_value;
  }
  if (text[i] == '.') {
    if (!is_digit(text[i + 1])) return json_not_value;
    i = skip_digits(text, i + 1);
  }
  if (text[i] == 'e' || text[i] == 'E') {
    ++i;
    if (text[i] == '+' || text[i] == '-') ++i;
    if (!is_digit(text[i])) return json_not_value;
    i = skip_digits(text, i);
  }
  return i;
}

std::uint32_t json_scan_word(const char* text, std::uint32_t index, std::string_view word) {
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (text[index + k] != word[k]) return json_not_value;
  }
  return index + static_cast<std::uint32_t>(word.size());
}

std::uint32_t json_scan_null(const char* text, std::uint32_t index) { return json_scan_word(text, index, "null"); }

std::uint32_t json_skip_whitespace(const char* text, std::uint32_t index) {
  for (;;) {
    const char c = text[index];
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') return index;
    ++index;
  }
}

bool json_span_equals(const char* text, json_span span, std::string_view name) {
  // An inverted span is turned away before the subtraction, which would wrap to a huge length.
  if (span.end < span.begin || span.end - span.begin != name.size()) return false;
  return name.empty() || std::memcmp(text + span.begin, name.data(), name.size()) == 0;
}

std::string json_span_text(const char* text, json_span span) {
  if (span.end <= span.begin) return {};
  return std::string(text + span.begin, span.end - span.begin);
}

}  // namespace ov
