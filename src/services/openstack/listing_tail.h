#pragma once

#include <string>
#include <string_view>

namespace ov::openstack {

// The "name" (or "subdir") value nearest the end of a JSON listing page,
// decoded, found by reading back from the end only as far as that value:
// where the next page most likely starts, known before the page is read.
// Empty when none is found. A guess only: the page's full reading decides.
std::string last_listed_name(std::string_view page);

}  // namespace ov::openstack
