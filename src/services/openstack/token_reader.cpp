#include "services/openstack/token_reader.h"

#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/text/json_unescape.h"

namespace ov::openstack {

void token_reader::read(const std::string& body) {
  text_ = body.c_str();
  key_ = {};
  key_stack_.clear();
  service_name_ = {};
  public_url_ = {};
  json_scanner::read(body, *this);
  text_ = nullptr;
}

void token_reader::on_object_enter() { enter(); }
void token_reader::on_object_exit() { leave(); }
void token_reader::on_array_enter() { enter(); }
void token_reader::on_array_exit() { leave(); }
void token_reader::on_key(json_span key) { key_ = key; }

void token_reader::enter() {
  key_stack_.push_back(key_);
  key_ = {};
}

void token_reader::leave() {
  // A catalogue entry that closes takes its unpaired name or URL with it,
  // so a nameless entry can never lend its URL to the next entry's name.
  if (key_stack_.size() == 4 && stack_is(4, 2, "serviceCatalog") && stack_is(4, 1, "access")) {
    service_name_ = {};
    public_url_ = {};
  }
  if (!key_stack_.empty()) key_stack_.pop_back();
}

bool token_reader::stack_is(std::size_t depth, std::size_t at, const char* name) const {
  return key_stack_.size() == depth && json_span_equals(text_, key_stack_[at], name);
}

void token_reader::on_string(json_span value) {
  if (stack_is(3, 2, "token") && stack_is(3, 1, "access")) {
    if (token.empty() && json_span_equals(text_, key_, "id")) token = text_of(value);
    if (issued_at.empty() && json_span_equals(text_, key_, "issued_at")) issued_at = text_of(value);
    if (expires.empty() && json_span_equals(text_, key_, "expires")) expires = text_of(value);
    return;
  }
  if (!storage_url.empty() || value.size() == 0) return;
  if (stack_is(4, 2, "serviceCatalog") && stack_is(4, 1, "access") && json_span_equals(text_, key_, "name")) {
    service_name_ = value;
    settle();
    return;
  }
  if (stack_is(6, 4, "endpoints") && stack_is(6, 2, "serviceCatalog") && stack_is(6, 1, "access") &&
      json_span_equals(text_, key_, "publicURL")) {
    public_url_ = value;
    settle();
  }
}

// The value as the string means it: "https:\/\/host" is https://host, and a
// token written with escapes is sent without them.
std::string token_reader::text_of(json_span value) const {
  return json_unescape(std::string_view(text_ + value.begin, value.size()));
}

void token_reader::settle() {
  if (!service_name_.held() || !public_url_.held()) return;
  if (json_span_equals(text_, service_name_, "swift")) storage_url = text_of(public_url_);
  service_name_ = {};
  public_url_ = {};
}

}  // namespace ov::openstack
