#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/json/json_span.h"

namespace ov {

// Result codes shared by the primitives and the walker: 0 when the text at
// the index is not a value of that kind, json_syntax_error for a fault inside
// an object or array, otherwise the index just after the value.
constexpr std::uint32_t json_not_value = 0;
constexpr std::uint32_t json_syntax_error = 0xFFFFFFFFu;

// Every primitive reads a NUL-terminated text and never looks past the first
// NUL byte, which no rule accepts. None of them allocates.
std::uint32_t json_scan_string(const char* text, std::uint32_t index);
std::uint32_t json_scan_number(const char* text, std::uint32_t index);
std::uint32_t json_scan_null(const char* text, std::uint32_t index);

// Matches a bare word ("true", "false") byte by byte, stopping at the first
// difference, so a word cut short by the end of the text is never overread.
std::uint32_t json_scan_word(const char* text, std::uint32_t index, std::string_view word);

// Tab, line feed, carriage return and space; nothing else is whitespace.
std::uint32_t json_skip_whitespace(const char* text, std::uint32_t index);

// True when the span's bytes are exactly the name.
bool json_span_equals(const char* text, json_span span, std::string_view name);

// The raw bytes of a span, escapes left as they stand.
std::string json_span_text(const char* text, json_span span);

}  // namespace ov
