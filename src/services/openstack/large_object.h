#pragma once

#include <string>
#include <vector>

#include "services/openstack/etag.h"
#include "services/platform/header.h"

namespace ov::openstack {

// Large objects: files above the store's size limit exist only as segments
// and a manifest that names them. A static one's manifest lists its
// segments; a dynamic one's is an empty object whose X-Object-Manifest
// names a container and a prefix, and every object under that prefix is a
// segment, in name order.
enum class large_object_kind { none, static_manifest, dynamic_manifest };

// What a HEAD or GET of an object says about it as a large object.
struct large_object_facts {
  large_object_kind kind = large_object_kind::none;
  // The whole content's length; -1 when the reply named none.
  long long size = -1;
  // The tag a GET of it answers: for a large object no MD5 of its bytes,
  // but the same for every GET of the same segments. (0, 0) when none.
  md5_pair tag{0, 0};
  // A dynamic one's X-Object-Manifest, as the store sent it.
  std::string manifest;
};

large_object_facts read_large_object(const std::vector<Header>& headers);

// The container and the object-name prefix of a dynamic manifest's
// "<container>/<prefix>", percent-decoded as the store reads them; false
// when the value names no container, or a prefix that is empty (every
// object of the container would be a segment).
bool split_manifest(const std::string& value, std::string& container, std::string& prefix);

// The status that a bulk delete's JSON reply (also that of a static large
// object's delete with its segments) gives for the whole: its "Response
// Status" when every object went or was gone already, 0 when the body says
// nothing readable. An error reported for any one object gives that status,
// or 502 when the reply named none beside a 2xx.
int bulk_delete_status(int status, const std::string& body);

}  // namespace ov::openstack
