/*
 * Turns pages of an object store's JSON listing into parallel lists in which one index stands for
 * one object. Entries are spans into the page's text, so each field is checked for being held
 * before it is read, and names are tested in their raw form before they are decoded. One path
 * reads a page into lists relative to a prefix and drops entries without a usable size. The other
 * keeps such entries, collects each page in lists of its own, range by range, and counts the bytes
 * held. A final join then moves all of it, in range order, into one set of lists and leaves the
 * collector empty.
 */
#include "model/model/listing_page.h"

#include "services/openstack/etag.h"
#include "services/openstack/object_names.h"
#include "services/openstack/token_time.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace ov {

namespace {

// A size as the object store writes it: decimal digits within 63 bits.
std::optional<std::int64_t> parse_size(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, so value never overflows: at 922337203685477580 a next digit of 7
    // still fits and gives the 64-bit maximum, while an 8 is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A size of 0 would pass for an empty file; without one the entry says
// nothing about its size.
std::optional<std::int64_t> entry_size(const openstack::object_list& list, const openstack::object_entry& entry) {
  if (!entry.bytes.held()) return std::nullopt;
  return parse_size(std::string_view(list.text + entry.bytes.begin, entry.bytes.size()));
}

content_hash entry_hash(const openstack::object_list& list, const openstack::object_entry& entry) {
  if (!entry.hash.held()) return {0, 0};
  return openstack::parse_md5(std::string_view(list.text + entry.hash.begin, entry.hash.size()));
}

// A view into the page's own text with its escapes still in place, valid only while that text
// lives.
std::string_view raw_name(const openstack::object_list& list, const openstack::object_entry& entry) {
  return std::string_view(list.text + entry.name.begin, entry.name.size());
}

std::int64_t entry_time(const openstack::object_list& list, const openstack::object_entry& entry) {
  if (!entry.last_modified.held()) return 0;
  return parse_listed_time(std::string_view(list.text + entry.last_modified.begin, entry.last_modified.size()));
}

// Counts capacity rather than size, so room reserved but not yet filled is included. Text that
// strings keep outside themselves is not; text_bytes adds that.
std::size_t held_bytes(const listed_objects& lists) {
  return lists.names.capacity() * sizeof(std::string) + lists.sizes.capacity() * sizeof(std::int64_t) +
         lists.hashes.capacity() * sizeof(content_hash) + lists.times.capacity() * sizeof(std::int64_t) +
         lists.impossible.capacity() * sizeof(std::string) +
         lists.static_tags.capacity() * sizeof(std::pair<std::string, content_hash>);
}

// What a string's text holds beside it.
std::size_t text_bytes(const std::string& text) { return text.capacity() > 15 ? text.capacity() + 1 : 0; }

}  // namespace

std::int64_t parse_listed_time(std::string_view text) {
  const long long seconds = openstack::iso_utc_seconds(text);
  // Zero doubles as the mark for no time, so 1970's first second and anything earlier read as
  // none.
  if (seconds <= 0) return 0;
  // The store writes six digits of fraction; fewer are read as they stand,
  // and digits past the sixth are not looked at.
  std::int64_t micro = 0;
  std::size_t digits = 0;
  // The date and time to whole seconds take 19 characters, so a fraction can only start at index
  // 19.
  if (text.size() > 19 && text[19] == '.') {
    for (std::size_t i = 20; i < text.size() && digits < 6 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
      micro = micro * 10 + (text[i] - '0');
  }
  // Scales a short fraction up to microseconds: ".4248" reads as 4248 after four digits and
  // becomes 424800.
  for (; digits < 6; ++digits) micro *= 10;
  return static_cast<std::int64_t>(seconds) * 1000000 + micro;
}

void parse_listing_page(const openstack::object_list& list, std::size_t skip, std::vector<std::string>& names,
                        std::vector<std::int64_t>& sizes, std::vector<content_hash>& hashes) {
  if (list.text == nullptr) return;
  names.reserve(names.size() + list.objects.size());
  sizes.reserve(sizes.size() + list.objects.size());
  hashes.reserve(hashes.size() + list.objects.size());
  for (const auto& entry : list.objects) {
    if (!entry.name.held() || !openstack::is_possible_listed_name(raw_name(list, entry))) continue;
    const auto size = entry_size(list, entry);
    // Skipped before anything is pushed, so the three lists stay in step.
    if (!size) continue;
    std::string name = list.decoded(entry.name);
    // The length is that of the decoded name. With a skip of 2, "a/" is dropped and "a/b.txt"
    // becomes "b.txt". The prefix itself is not compared, so the caller must pass a listing whose
    // names all begin with it.
    if (name.size() <= skip) continue;
    names.push_back(name.substr(skip));
    sizes.push_back(*size);
    hashes.push_back(entry_hash(list, entry));
  }
}

std::size_t add_listing_page(const openstack::object_list& page, listed_objects& into) {
  if (page.text == nullptr) return 0;
  // Taken before the reserves below, so that the growth they cause is part of the result.
  const std::size_t before = held_bytes(into);
  // Grown for the whole page at once.
  const std::size_t wanted = into.names.size() + page.objects.size();
  into.names.reserve(wanted);
  into.sizes.reserve(wanted);
  into.hashes.reserve(wanted);
  into.times.reserve(wanted);
  std::size_t names = 0;
  for (const auto& entry : page.objects) {
    if (!entry.name.held()) continue;
    if (!openstack::is_possible_listed_name(raw_name(page, entry))) {
      into.impossible.emplace_back(raw_name(page, entry));
      names += text_bytes(into.impossible.back());
      continue;
    }
    std::string name = page.decoded(entry.name);
    if (name.empty()) continue;
    // A name too long for the string itself lives beside it.
    names += text_bytes(name);
    into.names.push_back(std::move(name));
    // Nothing below this point skips the entry, so the four parallel lists each gain one element
    // per name.
    const std::int64_t size = entry_size(page, entry).value_or(-1);
    into.sizes.push_back(size);
    into.hashes.push_back(entry_hash(page, entry));
    into.times.push_back(size == 0 ? entry_time(page, entry) : 0);
    if (entry.slo_etag.held()) {
      const content_hash tag = openstack::parse_md5(page.decoded(entry.slo_etag));
      if (tag != content_hash{0, 0}) {
        // The name was moved into the list above, so it is copied from there; the copy's text is
        // counted a second time.
        into.static_tags.emplace_back(into.names.back(), tag);
        names += text_bytes(into.names.back());
      }
    }
  }
  return held_bytes(into) - before + names;
}

std::size_t listed_pages::add(std::size_t range, const openstack::object_list& page) {
  // Ranges may deliver pages in any order: a first page for range 2 creates ranges 0 and 1 empty,
  // and join passes over them.
  if (ranges_.size() <= range) ranges_.resize(range + 1);
  auto& pages = ranges_[range];
  pages.emplace_back();
  return sizeof(listed_objects) + add_listing_page(page, pages.back());
}

listed_objects listed_pages::join() {
  std::size_t count = 0;
  for (const auto& pages : ranges_)
    for (const auto& part : pages) count += part.names.size();
  listed_objects all;
  all.names.reserve(count);
  all.sizes.reserve(count);
  all.hashes.reserve(count);
  all.times.reserve(count);
  for (auto& pages : ranges_) {
    for (auto& part : pages) {
      all.names.insert(all.names.end(), std::make_move_iterator(part.names.begin()),
                       std::make_move_iterator(part.names.end()));
      all.sizes.insert(all.sizes.end(), part.sizes.begin(), part.sizes.end());
      all.hashes.insert(all.hashes.end(), part.hashes.begin(), part.hashes.end());
      all.times.insert(all.times.end(), part.times.begin(), part.times.end());
      all.impossible.insert(all.impossible.end(), std::make_move_iterator(part.impossible.begin()),
                            std::make_move_iterator(part.impossible.end()));
      all.static_tags.insert(all.static_tags.end(), std::make_move_iterator(part.static_tags.begin()),
                             std::make_move_iterator(part.static_tags.end()));
      // Releases each page's lists as soon as they are taken over, so the pages and the joined
      // lists are not all held in full until the end.
      part = {};
    }
  }
  ranges_.clear();
  return all;
}

}  // namespace ov
