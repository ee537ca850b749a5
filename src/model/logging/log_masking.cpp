/*
 * Masks secrets in headers and JSON bodies before they are shown in a trace. Headers are matched
 * by name alone, while a body is scanned once with a hook object that records the byte range of
 * each secret value, and the copy is then spliced together around those ranges. When the scan does
 * not cover the whole body as one value, the recorded ranges are dropped and a plain text search
 * decides between the body as it is and the bare mask.
 */
#include "model/logging/log_masking.h"

#include <array>
#include <cstdint>
#include <utility>

#include "services/json/json_hooks.h"
#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/text/json_unescape.h"

namespace ov {

const char* const log_mask = "[masked]";

namespace {

// Entries here and in secret_members must be lower case: only the name looked up is lowered, so an
// entry with a capital would never match.
constexpr std::array<std::string_view, 8> secret_headers{"x-auth-token",    "token",      "authorization",
                                                         "cookie",          "set-cookie", "x-storage-token",
                                                         "x-subject-token", "x-auth-key"};

constexpr std::array<std::string_view, 6> secret_members{"password",     "repeat_password", "current_password",
                                                         "new_password", "token",           "receipt-data"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = lower(c);
  return out;
}

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
  const auto wanted = lowered(name);
  for (auto candidate : names) {
    if (wanted == candidate) return true;
  }
  return false;
}

// Finds the names as substrings, so it is broader than is_secret_member: in a body that does not
// parse, "token_count" is enough to mask everything.
bool mentions_secret_member(std::string_view text) {
  const auto haystack = lowered(text);
  for (auto name : secret_members) {
    if (haystack.find(name) != std::string::npos) return true;
  }
  return false;
}

class no_hooks final : public json_hooks {};

// Collects the extent of every secret member's value. A secret inside a
// value already masked is covered by it and skipped.
class secret_values final : public json_hooks {
 public:
  // Keeps the pointer only, so the text must outlive this object.
  explicit secret_values(const char* text) : text_(text) {}

  void on_key(json_span key) override {
    if (key.begin < covered_until_) return;
    if (!is_secret_member(json_unescape(std::string_view(text_ + key.begin, key.size())))) return;
    // The key's span ends at its closing quote; the value follows the colon.
    auto i = json_skip_whitespace(text_, key.end + 1);
    if (text_[i] != ':') return;
    i = json_skip_whitespace(text_, i + 1);
    // The value is scanned here just to find its end; empty hooks keep its inner keys from being
    // reported to this object a second time.
    no_hooks quiet;
    const auto end = json_scanner::scan_value(text_, i, quiet);
    if (end == json_not_value || end == json_syntax_error) {
      broken_ = true;
      return;
    }
    values_.emplace_back(i, end);
    covered_until_ = end;
  }

  bool broken() const { return broken_; }
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>& values() const { return values_; }

 private:
  const char* text_;
  std::uint32_t covered_until_ = 0;
  bool broken_ = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> values_;
};

}  // namespace

bool is_secret_header(std::string_view name) { return listed(secret_headers, name); }

bool is_secret_member(std::string_view name) { return listed(secret_members, name); }

std::vector<Header> masked_headers(const std::vector<Header>& headers) {
  std::vector<Header> out = headers;
  for (auto& header : out) {
    if (is_secret_header(header.name)) header.value = log_mask;
  }
  return out;
}

std::string masked_body(const std::string& body) {
  if (body.empty()) return body;
  secret_values secrets(body.c_str());
  const auto end = json_scanner::read(body, secrets);
  // The two error results are ruled out before end is used as an offset. Whitespace may follow the
  // value, but other text makes the body count as not whole.
  const bool whole_value = end != json_not_value && end != json_syntax_error && !secrets.broken() &&
                           json_skip_whitespace(body.c_str(), end) == body.size();
  if (!whole_value) {
    if (mentions_secret_member(body) || mentions_secret_member(json_unescape(body))) return log_mask;
    return body;
  }
  if (secrets.values().empty()) return body;
  std::string out;
  out.reserve(body.size());
  std::size_t from = 0;
  // The ranges are ascending and never overlap, as covered_until_ ensures. For
  // {"token":"abc","n":1} the range is 9 to 14: bytes 0 to 8 are copied, the quoted mask is added,
  // and copying resumes at the comma.
  for (const auto& [begin, stop] : secrets.values()) {
    out.append(body, from, begin - from);
    out += '"';
    out += log_mask;
    out += '"';
    from = stop;
  }
  out.append(body, from, std::string::npos);
  return out;
}

}  // namespace ov
