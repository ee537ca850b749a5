/*
 * Turns spans of a listing reply into strings, either byte for byte or with JSON escapes decoded;
 * with null text both give an empty string.
 */
#include "services/openstack/object_list.h"

#include <string_view>

#include "services/json/json_scan.h"
#include "services/text/json_unescape.h"

namespace ov::openstack {

std::string object_list::raw(json_span span) const {
  if (text == nullptr) return {};
  return json_span_text(text, span);
}

std::string object_list::decoded(json_span span) const {
  if (text == nullptr || span.end <= span.begin) return {};
  return json_unescape(std::string_view(text + span.begin, span.end - span.begin));
}

}  // namespace ov::openstack
