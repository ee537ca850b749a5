/*
 * Tells which object names a request URL can carry unchanged, and which listed names an object can
 * have. The two address checks share one walk over the segments and differ only in whether each
 * segment is percent-decoded before it is judged.
 */
#include "services/openstack/object_names.h"

#include <string>

#include "services/text/json_unescape.h"
#include "services/text/percent_encode.h"
#include "services/text/utf8.h"

namespace ov::openstack {

namespace {

bool addressable(std::string_view name, bool encoded) {
  if (name.empty()) return false;
  // A folder marker ends with its one "/".
  if (name.back() == '/') name.remove_suffix(1);
  // Only one slash was taken off: "a//" still leaves an empty last segment and is refused, as is
  // "/" alone.
  std::size_t begin = 0;
  for (;;) {
    const std::size_t slash = name.find('/', begin);
    const std::string_view raw =
        name.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
    // Split first and decoded after, so the slash from "%2F" stays inside its segment.
    const std::string segment = encoded ? percent_decode(raw) : std::string(raw);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    begin = slash + 1;
  }
}

}  // namespace

bool is_addressable_name(std::string_view name) { return addressable(name, false); }

bool is_addressable_path(std::string_view encoded) { return addressable(encoded, true); }

bool is_possible_listed_name(std::string_view escaped) {
  return escaped.find('\0') == std::string_view::npos && is_valid_utf8(escaped) && json_escapes_are_characters(escaped);
}

}  // namespace ov::openstack
