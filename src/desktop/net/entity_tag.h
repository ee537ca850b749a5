#pragma once

#include <string>
#include <vector>

#include "services/platform/header.h"

namespace ov {

// The object store's entity tags as MD5 digests, read as the storage client
// reads them (services/openstack/etag.h): 32 hexadecimal digits, bare or in
// the quotation marks of a strong tag. A weak tag (W/"...") names no exact
// bytes, and neither does any other.

// The 32 lowercase hexadecimal digits that the tag names; empty when it
// names no MD5.
std::string md5_of_tag(const std::string& tag);

inline bool is_md5_tag(const std::string& tag) { return !md5_of_tag(tag).empty(); }

// Whether a reply is a large-object manifest's, whose tag is no MD5 of the
// bytes it returns.
bool is_manifest_reply(const std::vector<Header>& headers);

// The MD5 that a reply's first ETag header names; empty when it names none,
// and for a manifest's.
std::string md5_of_reply(const std::vector<Header>& headers);

}  // namespace ov
