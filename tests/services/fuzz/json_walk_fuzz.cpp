// Feeds arbitrary bytes to the JSON walker and to every reader built on it.
// Besides the sanitizers' own checks, each span a hook reports must lie
// inside the text, and the result code must be 0, the error code, or an
// index no further than the end; a listed name taken as one an object can
// have must decode to UTF-8 without a NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/kelvo/kelvo_session.h"
#include "services/openstack/listing_reader.h"
#include "services/openstack/object_names.h"
#include "services/openstack/token_reader.h"
#include "services/text/json_unescape.h"
#include "services/text/utf8.h"

namespace {

class checker final : public ov::json_hooks {
 public:
  explicit checker(const std::string& text) : text_(text) {}

 private:
  void check(ov::json_span span) const {
    if (span.begin == 0 || span.begin > span.end || span.end > text_.size()) std::abort();
  }
  void on_key(ov::json_span key) override { check(key); }
  void on_string(ov::json_span value) override {
    check(value);
    if (text_[value.begin - 1] != '"' || text_[value.end] != '"') std::abort();
  }
  void on_number(ov::json_span value) override { check(value); }
  void on_literal(ov::json_span value, bool) override { check(value); }
  void on_null(ov::json_span value) override { check(value); }

  const std::string& text_;
};

// The top-level value may start at index 0, so spans there are checked
// against the bounds only.
class top_checker final : public ov::json_hooks {
 public:
  explicit top_checker(const std::string& text) : text_(text) {}

 private:
  void check(ov::json_span span) const {
    if (span.begin > span.end || span.end > text_.size()) std::abort();
  }
  void on_key(ov::json_span key) override { check(key); }
  void on_string(ov::json_span value) override { check(value); }
  void on_number(ov::json_span value) override { check(value); }
  void on_literal(ov::json_span value, bool) override { check(value); }
  void on_null(ov::json_span value) override { check(value); }

  const std::string& text_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  top_checker hooks(text);
  const auto result = ov::json_scanner::read(text, hooks);
  if (result != 0 && result != ov::json_syntax_error && result > text.size()) std::abort();

  // Inside a container every span begins past index 0.
  const std::string wrapped = "[" + text + "]";
  checker inner(wrapped);
  ov::json_scanner::read(wrapped, inner);

  ov::openstack::token_reader tokens;
  tokens.read(text);
  if (tokens.token.size() > text.size() || tokens.storage_url.size() > text.size()) std::abort();

  ov::openstack::listing_reader listing;
  listing.read(wrapped.c_str(), wrapped.size());
  for (const auto& e : listing.objects) {
    for (const auto& span : {e.name, e.bytes, e.hash, e.last_modified, e.content_type}) {
      if (span.held() && (span.begin > span.end || span.end > wrapped.size())) std::abort();
    }
    if (!e.name.held()) continue;
    const std::string_view raw(wrapped.c_str() + e.name.begin, e.name.size());
    if (ov::openstack::is_possible_listed_name(raw)) {
      const std::string name = ov::json_unescape(raw);
      if (name.find('\0') != std::string::npos || !ov::is_valid_utf8(name)) std::abort();
    }
  }

  ov::kelvo_session::reply_reader flat;
  flat.read(text);
  ov::kelvo_session::reply_reader plans;
  plans.read_plans(text);
  return 0;
}
