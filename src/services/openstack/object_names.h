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

}  // namespace ov::openstack
