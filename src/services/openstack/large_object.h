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

// An object of this account that a manifest names, as the store keeps its
// container's and its own name (decoded).
struct segment_name {
  std::string container;
  std::string object;

  bool operator==(const segment_name& other) const {
    return container == other.container && object == other.object;
  }
  bool operator<(const segment_name& other) const {
    return container != other.container ? container < other.container : object < other.object;
  }
};

// Whether a decoded container name is a plain one of this account, which a
// request can address: not empty, not "." or "..", and without "/" (the
// transport would resolve the first two, outside the account, and the store
// would read the third as a container and an object).
bool is_plain_container(const std::string& decoded);

// The container and the object-name prefix of a dynamic manifest's
// "<container>/<prefix>", percent-decoded as the store reads them; false
// when either is not a plain name of this account: a container that is not
// (is_plain_container), a prefix that is empty (every object of the
// container would be a segment) or has an empty, "." or ".." segment.
bool split_manifest(const std::string& value, std::string& container, std::string& prefix);

// The folder whose objects a dynamic large object's delete takes: the
// prefix with a "/" added where it has none, so that "a/big" takes
// "a/big/1" but never "a/bigger.txt", which a GET of it would serve as well.
std::string segment_folder(const std::string& prefix);

// The segments that a static manifest, as a GET with ?multipart-manifest=get
// gives it, lists, in its order. Bytes kept in the manifest itself name
// none, and neither does a nested static manifest: its own segments are not
// read, so it stays whole rather than leave them named by nothing. False when
// the body is no such list, or names a segment that is not a plain name of
// this account: such a manifest is not followed at all.
bool read_static_segments(const std::string& body, std::vector<segment_name>& segments);

// The status that a bulk delete's JSON reply (also that of a static large
// object's delete with its segments) gives for the whole: its "Response
// Status" when every object went or was gone already, 0 when the body says
// nothing readable. An error reported for any one object gives that status,
// or 502 when the reply named none beside a 2xx.
int bulk_delete_status(int status, const std::string& body);

}  // namespace ov::openstack
