#pragma once

#include <string>
#include <string_view>

namespace ov {

// Writes a value as the inside of a JSON string (RFC 8259): a quotation mark
// or backslash gets a backslash, the five usual control bytes their short
// escapes, every other byte below 0x20 a \u00xx escape; all other bytes,
// UTF-8 sequences included, are copied unchanged. Every request body that we
// build goes through this one function.
std::string json_escape(std::string_view value);

}  // namespace ov
