/*
 * Turns the storage client's parsed tags into text, with an empty string wherever no MD5 was
 * found.
 */
#include "desktop/net/entity_tag.h"

#include "services/openstack/etag.h"

namespace ov {

namespace {

// Two zero halves mean no MD5, so a digest of all zeros also yields empty.
std::string digits_of(const openstack::md5_pair& md5) {
  return md5 == openstack::md5_pair{0, 0} ? std::string() : openstack::format_md5(md5);
}

}  // namespace

std::string md5_of_tag(const std::string& tag) { return digits_of(openstack::parse_md5(tag)); }

bool is_manifest_reply(const std::vector<Header>& headers) { return openstack::is_large_object_manifest(headers); }

std::string md5_of_reply(const std::vector<Header>& headers) { return digits_of(openstack::find_etag(headers)); }

}  // namespace ov
