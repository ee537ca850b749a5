#include "model/model/listing_page.h"

#include <limits>
#include <optional>
#include <string_view>

namespace ov {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

content_hash parse_hash(std::string_view text) {
  if (text.size() != 32) return {0, 0};
  for (const char c : text) {
    if (hex_value(c) < 0) return {0, 0};
  }
  content_hash hash;
  hash.second = parse_hex16(text.data());
  hash.first = parse_hex16(text.data() + 16);
  return hash;
}

}  // namespace

std::uint64_t parse_hex16(const char* digits) {
  std::uint64_t value = 0;
  for (int i = 0; i < 16; ++i) {
    const int v = hex_value(digits[i]);
    value = (value << 4) | static_cast<std::uint64_t>(v < 0 ? 0 : v);
  }
  return value;
}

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
    hashes.push_back(entry.hash.held() ? parse_hash(std::string_view(list.text + entry.hash.begin, entry.hash.size()))
                                       : content_hash{0, 0});
  }
}

}  // namespace ov
