#pragma once

#include <string>
#include <string_view>

namespace ov {

// Appends one code point as UTF-8. Surrogates and values above U+10FFFF are
// not characters and are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// Whether the bytes are UTF-8 as RFC 3629 has it: no stray continuation
// byte, no sequence cut short, no overlong form, no surrogate and nothing
// above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace ov
