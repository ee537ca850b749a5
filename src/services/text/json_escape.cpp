/*
 * Escapes text for a JSON string in two passes, measuring first so that json_escape reserves its
 * final size at once. Both passes ask json_escape_of about each byte, which keeps the measured and
 * the written length equal.
 */
#include "services/text/json_escape.h"

namespace ov {

namespace detail {

std::string_view json_escape_of(char c, char (&scratch)[6]) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  // Where char is signed, UTF-8 bytes are negative and would pass for control bytes without this
  // cast.
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20) return {};
  scratch[0] = '\\';
  scratch[1] = 'u';
  scratch[2] = '0';
  scratch[3] = '0';
  scratch[4] = hex[byte >> 4];
  scratch[5] = hex[byte & 0x0F];
  // The view points into the caller's scratch, so it must be used before that is reused.
  return {scratch, 6};
}

}  // namespace detail

std::size_t json_escaped_size(std::string_view value) {
  std::size_t size = 0;
  for (const char c : value) {
    char scratch[6];
    const std::size_t escaped = detail::json_escape_of(c, scratch).size();
    size += escaped == 0 ? 1 : escaped;
  }
  return size;
}

std::string json_escape(std::string_view value) {
  std::string out;
  out.reserve(json_escaped_size(value));
  json_escape_into(value, out);
  return out;
}

}  // namespace ov
