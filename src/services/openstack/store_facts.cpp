/*
 * Draws facts about the object store from its replies: the size limit from the JSON of /info, and
 * versioning, quotas, length and MD5 from response headers. info_url builds the address whose
 * reply max_file_size_of_info reads through info_reader. The functions keep no state between
 * calls, and a fact that is missing comes back as 0, false or an empty address.
 */
#include "services/openstack/store_facts.h"

#include <cstdint>

#include "services/json/json_scan.h"
#include "services/text/ascii_lower.h"
#include "services/text/decimal.h"
#include "services/json/json_scanner.h"

namespace ov::openstack {

namespace {

// Only the header's own name is lowered, so lowered_name has to be in small letters already.
const Header* find_header(const std::vector<Header>& headers, const char* lowered_name) {
  for (const Header& header : headers)
    if (ascii_lowered(header.name) == lowered_name) return &header;
  return nullptr;
}

// A header that is present but blank does not count, and the search goes on to a later one of the
// same name.
bool has_value(const std::vector<Header>& headers, const char* lowered_name) {
  for (const Header& header : headers) {
    if (ascii_lowered(header.name) != lowered_name) continue;
    for (const char c : header.value)
      if (c != ' ' && c != '\t') return true;
  }
  return false;
}

// Finds the number at swift.max_file_size, two objects down.
class info_reader final : public json_hooks {
 public:
  // Keeps only the pointer, and spans are resolved against it: the text has to outlive the scan.
  explicit info_reader(const char* text) : text_(text) {}

  void on_object_enter() override {
    // key_ still holds the key this object is the value of. For {"swift":{"max_file_size":5000}}
    // the outer brace makes depth_ 1, the inner one sets in_swift_ and makes it 2, where on_number
    // takes 5000.
    if (depth_ == 1) in_swift_ = json_span_equals(text_, key_, "swift");
    ++depth_;
    key_ = {};
  }
  void on_object_exit() override {
    --depth_;
    if (depth_ == 1) in_swift_ = false;
    key_ = {};
  }
  // Arrays count as levels too, so a number in a list inside "swift" sits at depth 3 and is passed
  // over.
  void on_array_enter() override { ++depth_; }
  void on_array_exit() override { --depth_; }
  void on_key(json_span key) override { key_ = key; }
  void on_number(json_span value) override {
    if (depth_ != 2 || !in_swift_ || !json_span_equals(text_, key_, "max_file_size")) return;
    unsigned long long number = 0;
    if (parse_decimal(json_span_text(text_, value), number)) found = number;
  }

  unsigned long long found = 0;

 private:
  const char* text_;
  json_span key_;
  int depth_ = 0;
  bool in_swift_ = false;
};

}  // namespace

std::string info_url(const std::string& storage_url) {
  const auto at = storage_url.rfind("/v1/");
  if (at == std::string::npos) return {};
  return storage_url.substr(0, at) + "/info";
}

unsigned long long max_file_size_of_info(const std::string& body) {
  if (body.empty() || body.size() >= json_scanner::max_size) return 0;
  info_reader reader(body.c_str());
  json_scanner::read(body, reader);
  return reader.found;
}

bool names_versioning(const std::vector<Header>& headers) {
  return has_value(headers, "x-versions-location") || has_value(headers, "x-history-location");
}

bool names_quota(const std::vector<Header>& headers) {
  return has_value(headers, "x-container-meta-quota-bytes") || has_value(headers, "x-account-meta-quota-bytes");
}

served_object served_object_of(const std::vector<Header>& headers) {
  served_object served;
  if (const Header* length = find_header(headers, "content-length")) {
    unsigned long long size = 0;
    // A length that is absent or does not parse leaves size at 0.
    if (parse_decimal(length->value, size)) served.size = size;
  }
  served.md5 = find_etag(headers);
  return served;
}

}  // namespace ov::openstack
