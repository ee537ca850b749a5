#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/catalogue/records.h"
#include "services/openstack/object_list.h"

namespace ov {

// Converts the entries of a JSON listing into three parallel lists, names
// decoded from their JSON escapes. The first `skip` bytes of each name are
// dropped, and an entry whose name is not longer than that, whose name no
// object can have (openstack::is_possible_listed_name), or whose "bytes" is
// not a size, is left out. A hash that is not 32 hexadecimal digits gives
// (0, 0).
void parse_listing_page(const openstack::object_list& list, std::size_t skip, std::vector<std::string>& names,
                        std::vector<std::int64_t>& sizes, std::vector<content_hash>& hashes);

// A listing's "last_modified" ("2026-12-15T17:56:47.424830", UTC) in
// microseconds since 1970; 0 for a text that is no such time.
std::int64_t parse_listed_time(std::string_view text);

// What the sign-in's listing gave: every object the store named, under its
// true name (line breaks and other control characters included), with its
// size, -1 where the entry held none that is a size, its hash, and its time
// (parse_listed_time) where it is listed as empty, 0 elsewhere.
struct listed_objects {
  std::vector<std::string> names;
  std::vector<std::int64_t> sizes;
  std::vector<content_hash> hashes;
  std::vector<std::int64_t> times;
  // The names, as the listing wrote them, that no object can have: left out.
  std::vector<std::string> impossible;
  // The static large objects among them, by name, with the tag their GET
  // answers (the listing's "slo_etag"): their "hash" is the MD5 of their
  // manifest, not of their content.
  std::vector<std::pair<std::string, content_hash>> static_tags;
};

// Adds every named entry of one page; returns the bytes the lists grew by.
std::size_t add_listing_page(const openstack::object_list& page, listed_objects& into);

// The pages of a listing's ranges as they are taken, each in lists of its
// own: growing, the listing never moves what it already holds, so that
// what it holds at once is what its budget counts. Joined once, at the end.
class listed_pages {
 public:
  // Adds a page of range `range` after that range's earlier pages; returns
  // the bytes it holds of it.
  std::size_t add(std::size_t range, const openstack::object_list& page);
  // Every page, the ranges in order and each range's pages in order.
  listed_objects join();

 private:
  std::vector<std::vector<listed_objects>> ranges_;
};

}  // namespace ov
