/*
 * Turns what the object store says about large objects into plain values: a reply's headers into
 * facts, a manifest's header or JSON body into segment names or a prefix, and a bulk delete's
 * reply into one status. The two JSON readers are hooks that the scanner calls as it goes; they
 * tell where they are by counting open objects and arrays, and compare keys through spans of the
 * body, which must outlive the scan. Names from either kind of manifest must pass
 * is_plain_container and is_addressable_name before they count as good.
 */
#include "services/openstack/large_object.h"

#include <cstdint>
#include <string_view>

#include "services/json/json_hooks.h"
#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/openstack/object_names.h"
#include "services/text/ascii_lower.h"
#include "services/text/decimal.h"
#include "services/text/json_unescape.h"
#include "services/text/percent_encode.h"

namespace ov::openstack {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Gives -1 for text that is no number and for one above INT64_MAX, which the cast could not hold.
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
  // Tells an empty "Errors" list from a missing one, for which bulk_delete_status gives 0.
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
    // Each error is an array inside "Errors", counted as it closes: [["/c/a","409
    // Conflict"],["/c/b","403 Forbidden"]] makes 2. arrays_ still includes the closing one here,
    // and arrays nested deeper are not counted.
    if (arrays_ == 2 && in_errors_) ++errors;
    if (arrays_ == 1) in_errors_ = false;
    --arrays_;
  }
  void on_key(json_span key) override { key_ = key; }
  void on_string(json_span value) override {
    if (depth_ != 1 || arrays_ != 0 || !key_is("Response Status")) return;
    const std::string_view text(text_ + value.begin, value.size());
    // "400 Bad Request" gives 400; without a space the whole text is taken. A code outside 100 to
    // 599 leaves response_status at 0.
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

// The entries of a static manifest's stored list: each an object whose
// "name" is "/<container>/<object>", unless it holds its bytes ("data") or
// is a manifest itself ("sub_slo").
class static_manifest_reader final : public json_hooks {
 public:
  explicit static_manifest_reader(const char* text) : text_(text) {}
  bool is_list = false;
  bool sound = true;
  std::vector<segment_name> segments;

 private:
  void on_array_enter() override {
    if (depth_ == 0) is_list = true;
    // Checked before depth_ grows, so that an array standing directly in the list (depth 1) spoils
    // it while the list itself (depth 0) does not.
    not_an_entry();
    ++depth_;
  }
  void on_array_exit() override { --depth_; }
  void on_object_enter() override {
    ++depth_;
    // depth_ counts arrays and objects alike: the list is 1 and an entry 2, so an object deeper
    // inside an entry leaves the entry's fields alone.
    if (depth_ != 2) return;
    name_ = {};
    data_ = nested_ = false;
  }
  void on_object_exit() override {
    if (depth_-- != 2) return;
    if (data_ || nested_) return;
    if (!name_.held()) {
      sound = false;
      return;
    }
    const std::string_view escaped(text_ + name_.begin, name_.size());
    segment_name segment;
    if (!is_possible_listed_name(escaped) || !split_path(json_unescape(escaped), segment)) {
      sound = false;
      return;
    }
    segments.push_back(std::move(segment));
  }
  void on_key(json_span key) override { key_ = key; }
  void on_string(json_span value) override {
    not_an_entry();
    if (depth_ != 2) return;
    if (key_is("name")) name_ = value;
    if (key_is("data")) data_ = true;
  }
  void on_number(json_span) override { not_an_entry(); }
  void on_null(json_span) override { not_an_entry(); }
  void on_literal(json_span, bool truth) override {
    not_an_entry();
    if (depth_ == 2 && key_is("sub_slo") && truth) nested_ = true;
  }
  // A value in the list itself that is no object.
  void not_an_entry() {
    if (depth_ == 1) sound = false;
  }
  bool key_is(const char* name) const { return json_span_equals(text_, key_, name); }

  // "/<container>/<object>", neither of which may need resolving.
  static bool split_path(const std::string& path, segment_name& out) {
    if (path.size() < 2 || path[0] != '/') return false;
    // Only the second slash divides: "/c/a/1" gives container "c" and object "a/1".
    const std::size_t slash = path.find('/', 1);
    if (slash == std::string::npos) return false;
    out.container = path.substr(1, slash - 1);
    out.object = path.substr(slash + 1);
    return is_plain_container(out.container) && is_addressable_name(out.object);
  }

  const char* text_;
  json_span key_;
  json_span name_;
  bool data_ = false;
  bool nested_ = false;
  int depth_ = 0;
};

}  // namespace

large_object_facts read_large_object(const std::vector<Header>& headers) {
  large_object_facts facts;
  for (const Header& header : headers) {
    const std::string name = ascii_lowered(header.name);
    // A static mark wins in whichever order the headers come: it overwrites a dynamic kind and
    // empties the manifest, and the test for none keeps a later X-Object-Manifest from undoing
    // that.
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

bool is_plain_container(const std::string& decoded) {
  return !decoded.empty() && decoded != "." && decoded != ".." && decoded.find('/') == std::string::npos;
}

bool split_manifest(const std::string& value, std::string& container, std::string& prefix) {
  const std::string_view text = trimmed(value);
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  // Split first and decoded after: "a%2Fb/x" gives the container "a/b", which is refused, where
  // decoding first would have moved the split to "a" and "b/x". Both outputs are already written
  // when the check fails, so they count only on true.
  container = percent_decode(text.substr(0, slash));
  prefix = percent_decode(text.substr(slash + 1));
  return is_plain_container(container) && is_addressable_name(prefix);
}

std::string segment_folder(const std::string& prefix) {
  // An empty prefix gives "/"; testing for it first also keeps back() off an empty string.
  return !prefix.empty() && prefix.back() == '/' ? prefix : prefix + "/";
}

bool read_static_segments(const std::string& body, std::vector<segment_name>& segments) {
  static_manifest_reader reader(body.c_str());
  const std::uint32_t end = json_scanner::read(body, reader);
  if (end == json_not_value || end == json_syntax_error || !reader.is_list || !reader.sound) return false;
  // On false the caller's segments stay as they were; on true they are replaced, not added to.
  segments = std::move(reader.segments);
  return true;
}

int bulk_delete_status(int status, const std::string& body) {
  if (status < 200 || status > 299) return status;
  bulk_reply_reader reader(body.c_str());
  json_scanner::read_from(body.c_str(), body.size(), 0, reader);
  // A "Response Status" without an "Errors" list gives 0 too, as nothing then says whether each
  // object went.
  if (reader.response_status == 0 || !reader.read_errors) return 0;
  if (reader.errors == 0) return reader.response_status;
  // With one error, "200 OK" becomes 502 while "400 Bad Request" stays 400.
  return reader.response_status >= 200 && reader.response_status <= 299 ? 502 : reader.response_status;
}

}  // namespace ov::openstack
