#include "model/model/listing_page.h"

#include "services/openstack/etag.h"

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
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

void parse_listing_page(const openstack::object_list& list, std::size_t skip, std::vector<std::string>& names,
                        std::vector<std::int64_t>& sizes, std::vector<content_hash>& hashes) {
  if (list.text == nullptr) return;
  names.reserve(names.size() + list.objects.size());
  sizes.reserve(sizes.size() + list.objects.size());
  hashes.reserve(hashes.size() + list.objects.size());
  for (const auto& entry : list.objects) {
    if (!entry.name.held() || !entry.bytes.held()) continue;
    std::string name = list.decoded(entry.name);
    if (name.size() <= skip) continue;
    // A size of 0 would pass for an empty file; without one the entry says nothing.
    const auto size = parse_size(std::string_view(list.text + entry.bytes.begin, entry.bytes.size()));
    if (!size) continue;
    names.push_back(name.substr(skip));
    sizes.push_back(*size);
    hashes.push_back(entry.hash.held() ? openstack::parse_md5(std::string_view(list.text + entry.hash.begin, entry.hash.size()))
                                       : content_hash{0, 0});
  }
}

}  // namespace ov
