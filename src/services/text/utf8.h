#pragma once

#include <string>

namespace ov {

// Appends one code point as UTF-8. Surrogates and values above U+10FFFF are
// not characters and are written as U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace ov
