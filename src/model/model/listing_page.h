#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/catalogue/records.h"
#include "services/openstack/object_list.h"

namespace ov {

// Converts the entries of a JSON listing into three parallel lists, names
// decoded from their JSON escapes so they match the plain listing's UTF-8.
// The first `skip` bytes of each name are dropped, and an entry whose name
// is not longer than that, or whose "bytes" is not a size, is left out. A
// hash that is not 32 hexadecimal digits gives (0, 0).
void parse_listing_page(const openstack::object_list& list, std::size_t skip, std::vector<std::string>& names,
                        std::vector<std::int64_t>& sizes, std::vector<content_hash>& hashes);

}  // namespace ov
