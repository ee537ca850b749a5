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

// Reads an MD5 as the object store writes it: 32 hex digits (either letter
// case), bare, as in a listing's "hash" and in the tags of a stock Swift, or
// in the quotation marks of a strong entity tag (RFC 7232), as a Swift with
// its etag_quoter sends them. A weak tag (W/"...") names no exact bytes, and
// anything else is no digest either: (0, 0).
md5_pair parse_md5(std::string_view text);

// The 32 lowercase hex digits of a digest as the object store writes them:
// the second word, then the first. The inverse of parse_md5.
std::string format_md5(const md5_pair& digest);

// Whether a reply is that of a large-object manifest (X-Static-Large-Object
// true, or an X-Object-Manifest header): its tag is no MD5 of the bytes a
// GET returns.
bool is_large_object_manifest(const std::vector<Header>& headers);

// The MD5 that the first reply header named ETag (in any letter case) gives
// the object's bytes; (0, 0) when it gives none, and for a manifest's.
md5_pair find_etag(const std::vector<Header>& headers);

}  // namespace ov::openstack
