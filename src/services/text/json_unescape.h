#pragma once

#include <string>
#include <string_view>

namespace ov {

// Decodes the inside of a JSON string: every RFC 8259 escape, \uXXXX as
// UTF-8 with surrogate pairs joined and a lone surrogate as U+FFFD. The
// account service's own \& and \' are accepted as the bare characters. Any
// other backslash pair is dropped, and a backslash that ends the text is
// dropped; other bytes are copied unchanged.
std::string json_unescape(std::string_view value);

// Whether every \u escape of the inside of a JSON string stands for a
// character other than U+0000: a surrogate escape is followed by its other
// half. json_unescape writes a NUL byte for U+0000 and U+FFFD for a lone
// surrogate, which is the text of another string.
bool json_escapes_are_characters(std::string_view value);

}  // namespace ov
