#pragma once

#include <string>
#include <vector>

#include "services/platform/header.h"

namespace ov::openstack {

// Continues a URL that already carries a query: "&name=value" for each pair
// in order, each value percent-encoded so that "&", "#", spaces or non-ASCII
// bytes cannot change what the object store reads.
std::string make_query(const std::vector<Header>& pairs);
void append_query_pair(std::string& query, const Header& pair);

}  // namespace ov::openstack
