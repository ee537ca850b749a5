#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ov {

// Writes a value as the inside of a JSON string (RFC 8259): a quotation mark
// or backslash gets a backslash, the five usual control bytes their short
// escapes, every other byte below 0x20 a \u00xx escape; all other bytes,
// UTF-8 sequences included, are copied unchanged. Every request body that we
// build goes through this one function.
std::string json_escape(std::string_view value);

// The same, a piece at a time, to anything with append(std::string_view):
// a body that holds a password is built in place, at its final size
// (json_escaped_size), with no copy of the value in between.
template <class Out>
void json_escape_into(std::string_view value, Out& out);

// The length of json_escape(value).
std::size_t json_escaped_size(std::string_view value);

namespace detail {
// The escape of one byte; empty when it stands for itself.
std::string_view json_escape_of(char c, char (&scratch)[6]);
}  // namespace detail

template <class Out>
void json_escape_into(std::string_view value, Out& out) {
  std::size_t plain = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char scratch[6];
    const std::string_view escape = detail::json_escape_of(value[i], scratch);
    if (escape.empty()) continue;
    out.append(value.substr(plain, i - plain));
    out.append(escape);
    plain = i + 1;
  }
  out.append(value.substr(plain));
}

}  // namespace ov
