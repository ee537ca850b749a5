#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/platform/header.h"

namespace ov::openstack {

// An MD5 digest as two words: `second` holds the first 16 hex digits,
// `first` the last 16. (0, 0) means that no digest is known.
using md5_pair = std::pair<unsigned long long, unsigned long long>;

// Reads 32 hex digits (either letter case). Anything else, quotes included,
// gives (0, 0).
md5_pair parse_md5(std::string_view hex);

// The 32 lowercase hex digits of a digest as the object store writes them:
// the second word, then the first. The inverse of parse_md5.
std::string format_md5(const md5_pair& digest);

// The digest in the first reply header named ETag in any letter case.
md5_pair find_etag(const std::vector<Header>& headers);

}  // namespace ov::openstack
