/*
 * Flattens a JSON reply into a key-to-text map as the scanner calls back for each key, value and
 * bracket. A key is remembered until its value arrives; in plans mode each closing object turns
 * the map into a plan and empties it.
 */
#include <utility>

#include "services/json/json_scan.h"
#include "services/json/json_scanner.h"
#include "services/kelvo/kelvo_session.h"
#include "services/text/json_unescape.h"

namespace ov {

void kelvo_session::reply_reader::read(const std::string& body) { scan(body, false); }

void kelvo_session::reply_reader::read_plans(const std::string& body) { scan(body, true); }

void kelvo_session::reply_reader::scan(const std::string& body, bool as_plans) {
  // Spans are offsets into this text, so text_ is valid only during the scan. Neither values nor
  // plans is emptied here: a reader used again adds to them.
  text_ = body.c_str();
  key_ = {};
  plans_mode_ = as_plans;
  json_scanner::read(body, *this);
  text_ = nullptr;
}

std::string kelvo_session::reply_reader::value(const std::string& key) const {
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

void kelvo_session::reply_reader::on_object_enter() { key_ = {}; }
// Forgetting the key files array elements under the empty key: in {"name":"x","tags":["y"]}, "y"
// leaves name alone.
void kelvo_session::reply_reader::on_array_enter() { key_ = {}; }
void kelvo_session::reply_reader::on_key(json_span key) { key_ = key; }

void kelvo_session::reply_reader::on_object_exit() {
  if (plans_mode_) parse_plan();
}

void kelvo_session::reply_reader::on_string(json_span value) {
  on_value(json_unescape(std::string_view(text_ + value.begin, value.size())));
}

void kelvo_session::reply_reader::on_number(json_span value) { on_value(json_span_text(text_, value)); }
void kelvo_session::reply_reader::on_literal(json_span value, bool) { on_value(json_span_text(text_, value)); }
// Stored as empty text, so value() cannot tell null from an absent key.
void kelvo_session::reply_reader::on_null(json_span) { on_value({}); }

void kelvo_session::reply_reader::on_value(std::string value) {
  values[key_.held() ? json_span_text(text_, key_) : std::string()] = std::move(value);
}

void kelvo_session::reply_reader::parse_plan() {
  plans.push_back(
      {value("features"), value("price"), value("requirements"), value("size"), value("name"), value("product_id")});
  // Keeps a field missing from the next object from inheriting this plan's value.
  values.clear();
}

}  // namespace ov
