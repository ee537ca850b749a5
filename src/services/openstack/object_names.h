#pragma once

#include <string_view>

namespace ov::openstack {

// The object store keeps "a/../b.txt" and "./b.txt" as names of their own,
// but the URL of such a name is resolved on its way out ("/c/a/../b.txt"
// reaches the server as "/c/b.txt"), so a request for it acts on another
// object, or outside the container. Such names cannot be acted on safely.

// Whether a stored name, as a listing gives it, can be addressed: none of its
// "/"-separated segments is empty, "." or "..", except that a folder
// marker's name ends with one "/".
bool is_addressable_name(std::string_view name);

// The same for a name already percent-encoded for a URL path, whose segments
// are looked at decoded: the transport resolves "%2E%2E" as it does "..".
bool is_addressable_path(std::string_view encoded);

// Whether a name as a JSON listing writes it, escapes kept, is one that an
// object can have. The object store refuses names that hold a NUL or bytes
// that are not UTF-8, so a name that decodes to either (an escaped U+0000,
// half a surrogate pair) is none that it holds: taken for one, it would be
// acted on as another.
bool is_possible_listed_name(std::string_view escaped);

}  // namespace ov::openstack
