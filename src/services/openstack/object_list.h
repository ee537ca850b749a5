#pragma once

#include <string>
#include <vector>

#include "services/json/json_span.h"

namespace ov::openstack {

// One object of a JSON container listing, as spans into the reply text;
// a span is unset when the object did not have that member.
struct object_entry {
  json_span name;  // raw: escapes as the object store wrote them
  json_span bytes;
  json_span hash;
  json_span last_modified;
  json_span content_type;
  // A static large object's: the tag its GET answers, quoted as listed.
  json_span slo_etag;
};

// What a JSON listing delivers. `text` is null when the listing failed, and
// is valid only while the receiving callback runs: copy what you keep.
struct object_list {
  const char* text = nullptr;
  std::vector<object_entry> objects;
  std::vector<json_span> subdirs;
  // A failed listing (null text): the store's status for the page that
  // failed it, 0 when none came.
  int failed_status = 0;

  // A span's bytes as they stand in the reply.
  std::string raw(json_span span) const;
  // A string span with its JSON escapes decoded, for comparing names with
  // the plain listing's raw UTF-8.
  std::string decoded(json_span span) const;
};

}  // namespace ov::openstack
