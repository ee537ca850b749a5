#pragma once

#include <string>
#include <string_view>

namespace ov {

// Percent-encodes every byte outside the RFC 3986 unreserved set
// (A-Z a-z 0-9 - . _ ~) as %XX with upper-case digits: for query values and
// for single path segments.
std::string percent_encode(std::string_view value);

// The same for an object path: each segment is encoded, and the "/" between
// segments is kept.
std::string percent_encode_path(std::string_view path);

// Decodes every %XX escape (either case of digits); a "%" not followed by
// two hexadecimal digits stays as it is.
std::string percent_decode(std::string_view value);

}  // namespace ov
