/*
 * Collects the entries of a JSON listing as spans of its text while json_scanner calls the hooks.
 * on_key remembers the key, on_string and on_number file the value under it, and on_object_exit
 * adds the entry as an object or a subdir. The spans are of use only together with the text they
 * were read from.
 */
#include "services/openstack/listing_reader.h"

#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"

namespace ov::openstack {

std::uint32_t listing_reader::read(const char* text, std::size_t size, std::uint32_t start) {
  text_ = text;
  key_ = {};
  // Drops what a text that broke off inside an entry may have left.
  hash_ = last_modified_ = bytes_ = name_ = content_type_ = slo_etag_ = subdir_ = {};
  const auto result = json_scanner::read_from(text, size, start, *this);
  text_ = nullptr;
  return result;
}

bool listing_reader::key_is(const char* name) const { return json_span_equals(text_, key_, name); }

void listing_reader::on_key(json_span key) { key_ = key; }

void listing_reader::on_string(json_span value) {
  // The first value of a repeated key stays; for "subdir" the last one does.
  if (!hash_.held() && key_is("hash")) {
    hash_ = value;
  } else if (!last_modified_.held() && key_is("last_modified")) {
    last_modified_ = value;
  } else if (!name_.held() && key_is("name")) {
    name_ = value;
  } else if (!content_type_.held() && key_is("content_type")) {
    content_type_ = value;
  } else if (!slo_etag_.held() && key_is("slo_etag")) {
    slo_etag_ = value;
  } else if (key_is("subdir")) {
    subdir_ = value;
  }
}

void listing_reader::on_number(json_span value) {
  if (!bytes_.held() && key_is("bytes")) bytes_ = value;
}

void listing_reader::on_object_exit() {
  if (subdir_.held()) {
    subdirs.push_back(subdir_);
    last_name = subdir_;
  } else {
    // An entry without a name is added too, and last_name then holds nothing.
    objects.push_back({name_, bytes_, hash_, last_modified_, content_type_, slo_etag_});
    last_name = name_;
  }
  // Without this, a member missing from the next entry would keep this one's value.
  hash_ = last_modified_ = bytes_ = name_ = content_type_ = slo_etag_ = subdir_ = {};
}

}  // namespace ov::openstack
