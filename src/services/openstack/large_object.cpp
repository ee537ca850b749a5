#include "services/openstack/large_object.h"

#include <cstdint>
#include <string_view>

#include "services/json/json_hooks.h"
#include "services/json/json_scan.h"
#include "services/text/ascii_lower.h"
#include "services/text/decimal.h"
#include "services/json/json_scanner.h"
#include "services/text/percent_encode.h"

namespace ov::openstack {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

long long leading_number(std::string_view text) {
  unsigned long long value = 0;
  if (!parse_decimal(text, value) || value > static_cast<unsigned long long>(INT64_MAX)) return -1;
  return static_cast<long long>(value);
}

// The members of a bulk delete's reply that say how it went.
class bulk_reply_reader final : public json_hooks {
 public:
  explicit bulk_reply_reader(const char* text) : text_(text) {}
  int response_status = 0;
  bool read_errors = false;
  int errors = 0;

 private:
  void on_object_enter() override { ++depth_; }
  void on_object_exit() override { --depth_; }
  void on_array_enter() override {
    ++arrays_;
    if (arrays_ == 1 && depth_ == 1 && key_is("Errors")) read_errors = in_errors_ = true;
  }
  void on_array_exit() override {
    if (arrays_ == 2 && in_errors_) ++errors;
    if (arrays_ == 1) in_errors_ = false;
    --arrays_;
  }
  void on_key(json_span key) override { key_ = key; }
  void on_string(json_span value) override {
    if (depth_ != 1 || arrays_ != 0 || !key_is("Response Status")) return;
    const std::string_view text(text_ + value.begin, value.size());
    const long long code = leading_number(text.substr(0, text.find(' ')));
    if (code >= 100 && code <= 599) response_status = static_cast<int>(code);
  }
  bool key_is(const char* name) const { return json_span_equals(text_, key_, name); }

  const char* text_;
  json_span key_;
  int depth_ = 0;
  int arrays_ = 0;
  bool in_errors_ = false;
};

}  // namespace

large_object_facts read_large_object(const std::vector<Header>& headers) {
  large_object_facts facts;
  for (const Header& header : headers) {
    const std::string name = ascii_lowered(header.name);
    if (name == "x-object-manifest" && facts.kind == large_object_kind::none) {
      facts.kind = large_object_kind::dynamic_manifest;
      facts.manifest = std::string(trimmed(header.value));
    } else if (name == "x-static-large-object" && ascii_lowered(std::string(trimmed(header.value))) == "true") {
      facts.kind = large_object_kind::static_manifest;
      facts.manifest.clear();
    } else if (name == "content-length" && facts.size < 0) {
      facts.size = leading_number(header.value);
    } else if (name == "etag" && facts.tag == md5_pair{0, 0}) {
      facts.tag = parse_md5(trimmed(header.value));
    }
  }
  return facts;
}

bool split_manifest(const std::string& value, std::string& container, std::string& prefix) {
  const std::string_view text = trimmed(value);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 >= text.size()) return false;
  container = percent_decode(text.substr(0, slash));
  prefix = percent_decode(text.substr(slash + 1));
  return !container.empty() && container.find('/') == std::string::npos && !prefix.empty();
}

int bulk_delete_status(int status, const std::string& body) {
  if (status < 200 || status > 299) return status;
  bulk_reply_reader reader(body.c_str());
  json_scanner::read_from(body.c_str(), body.size(), 0, reader);
  if (reader.response_status == 0 || !reader.read_errors) return 0;
  if (reader.errors == 0) return reader.response_status;
  return reader.response_status >= 200 && reader.response_status <= 299 ? 502 : reader.response_status;
}

}  // namespace ov::openstack
