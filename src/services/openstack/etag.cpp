/*
 * Converts between MD5 text and word pairs, and picks the digest out of reply headers. find_etag
 * first rules out manifests, then trims the tag and gives it to parse_md5; every failure ends as
 * (0, 0).
 */
#include "services/openstack/etag.h"

#include <optional>

namespace ov::openstack {

namespace {

// Each digit shifts the word four bits: "1f" gives 1, then 1 * 16 + 15 = 31. Sixteen digits fill
// the 64 bits, so callers must pass no more.
std::optional<unsigned long long> read_word(std::string_view digits) {
  unsigned long long word = 0;
  for (const char c : digits) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    word = word << 4 | static_cast<unsigned long long>(value);
  }
  return word;
}

// Only name is lowered, so the second argument must already be in lower case.
bool same_name(std::string_view name, std::string_view lowered) {
  if (name.size() != lowered.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowered[i]) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

md5_pair parse_md5(std::string_view text) {
  std::string_view hex = text;
  // 34 is 32 digits plus two quotation marks; a weak tag's W/ makes it longer, so it fails the
  // next check.
  if (hex.size() == 34 && hex.front() == '"' && hex.back() == '"') hex = hex.substr(1, 32);
  if (hex.size() != 32) return {0, 0};
  const auto high = read_word(hex.substr(0, 16));
  const auto low = read_word(hex.substr(16, 16));
  if (!high || !low) return {0, 0};
  // Sixteen-digit halves worth 1 and then 2 give {2, 1}.
  return {*low, *high};
}

std::string format_md5(const md5_pair& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(32, '0');
  unsigned long long high = digest.second;
  unsigned long long low = digest.first;
  // Fills both halves from their last digit backwards, taking the lowest four bits each time.
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[high & 0xf];
    out[static_cast<std::size_t>(i + 16)] = digits[low & 0xf];
    high >>= 4;
    low >>= 4;
  }
  return out;
}

bool is_large_object_manifest(const std::vector<Header>& headers) {
  for (const auto& header : headers) {
    if (same_name(header.name, "x-object-manifest")) return true;
    // Here the value counts, not mere presence: "false" marks no manifest.
    if (same_name(header.name, "x-static-large-object") && same_name(trimmed(header.value), "true")) return true;
  }
  return false;
}

md5_pair find_etag(const std::vector<Header>& headers) {
  if (is_large_object_manifest(headers)) return {0, 0};
  for (const auto& header : headers) {
    // The first ETag decides, even if it holds no digest.
    if (same_name(header.name, "etag")) return parse_md5(trimmed(header.value));
  }
  return {0, 0};
}

}  // namespace ov::openstack
