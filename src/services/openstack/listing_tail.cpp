#include "services/openstack/listing_tail.h"

#include <cstddef>

#include "services/text/json_unescape.h"

namespace ov::openstack {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the quotation mark at `at` ends or starts a string: in JSON a
// mark inside a string is escaped by an odd run of backslashes before it,
// and outside strings no mark stands at all.
bool bare_quote(std::string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (at > backslashes && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 0;
}

// The bare quotation mark at or before `from`; npos when there is none.
std::size_t quote_before(std::string_view text, std::size_t from) {
  for (std::size_t i = from + 1; i-- > 0;) {
    if (text[i] == '"' && bare_quote(text, i)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string last_listed_name(std::string_view page) {
  if (page.empty()) return {};
  std::size_t end = page.size() - 1;
  // Each round takes one string token, from its closing mark back to its
  // opening one, and looks at what stands before it.
  for (;;) {
    const std::size_t close = quote_before(page, end);
    if (close == std::string_view::npos || close == 0) return {};
    const std::size_t open = quote_before(page, close - 1);
    if (open == std::string_view::npos) return {};
    std::size_t before = open;
    while (before > 0 && is_space(page[before - 1])) --before;
    if (before > 0 && page[before - 1] == ':') {
      std::size_t key_close = before - 1;
      while (key_close > 0 && is_space(page[key_close - 1])) --key_close;
      if (key_close < 2 || page[key_close - 1] != '"') return {};
      const std::size_t key_open = quote_before(page, key_close - 2);
      if (key_open == std::string_view::npos) return {};
      const std::string_view key = page.substr(key_open + 1, key_close - 2 - key_open);
      if (key == "name" || key == "subdir") return json_unescape(page.substr(open + 1, close - open - 1));
      if (key_open == 0) return {};
      end = key_open - 1;
      continue;
    }
    if (open == 0) return {};
    end = open - 1;
  }
}

}  // namespace ov::openstack
