/*
 * Encodes single code points as UTF-8 and checks whether bytes are well-formed UTF-8. The two
 * agree on the rules: what append_utf8 writes passes is_valid_utf8, since the encoder picks the
 * shortest form and replaces what has none.
 */
#include "services/text/utf8.h"

#include <cstddef>

namespace ov {

void append_utf8(std::string& out, char32_t c) {
  // Replaced before the length is chosen, so U+FFFD takes the three-byte branch and is written as
  // EF BF BD.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC gives E2 here, then 82 and AC from the two lower groups of six bits.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view text) {
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unsigned char lead = *at;
    if (lead < 0x80) {
      ++at;
      continue;
    }
    // How many continuation bytes follow, and the range of the first one,
    // which rules out overlong forms, surrogates and values past U+10FFFF.
    std::size_t more = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Checked before at[1] is read: lead E2 needs two more bytes, so with two bytes left in all, 2
    // <= 2 fails.
    if (static_cast<std::size_t>(end - at) <= more) return false;
    if (at[1] < low || at[1] > high) return false;
    for (std::size_t k = 2; k <= more; ++k) {
      if (at[k] < 0x80 || at[k] > 0xBF) return false;
    }
    at += more + 1;
  }
  return true;
}

}  // namespace ov
