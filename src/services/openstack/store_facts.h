#pragma once

#include <string>
#include <vector>

#include "services/openstack/etag.h"
#include "services/platform/header.h"

namespace ov::openstack {

// What the store says of itself and of the user's container, read once per
// sign-in: what it refuses before it is sent and what it does after a
// delete.
struct store_facts {
  // The largest object the store takes, from its /info; 0 when unknown.
  unsigned long long max_file_size = 0;
  // The container keeps older versions: a delete may bring one back.
  bool versioned = false;
  // The container or the account has a byte quota.
  bool quota = false;
};

// The address of the store's /info: the proxy's root, before the storage
// URL's "/v1/"; empty when the URL has none.
std::string info_url(const std::string& storage_url);

// The "max_file_size" of the "swift" section of an /info reply; 0 when it
// names none that is a whole number.
unsigned long long max_file_size_of_info(const std::string& body);

// Versioning and quotas as a container's or an account's HEAD names them.
bool names_versioning(const std::vector<Header>& headers);
bool names_quota(const std::vector<Header>& headers);

// The object a HEAD answered: its length and the MD5 its tag names.
struct served_object {
  unsigned long long size = 0;
  md5_pair md5{0, 0};
};
served_object served_object_of(const std::vector<Header>& headers);

}  // namespace ov::openstack
