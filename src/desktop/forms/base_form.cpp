/*
 * Carries out a form's operations by looking the id up in two maps and handing the call to the
 * element found there. Reading a value, setting options and taking the focus work on inputs alone,
 * while setting a value and enabling also reach texts and buttons. Errors go to the input's own
 * line, or to the form-level line when the id belongs to no input. That line is shared with plain
 * messages, so the latest text replaces the one before.
 */
#include "desktop/forms/base_form.h"

#include <utility>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "desktop/forms/styles.h"

namespace ov {

namespace {

constexpr int red = 6;
constexpr int text_colour = 3;
constexpr int small = 0;

}  // namespace

std::string base_form::get_value(std::int32_t id) {
  auto field = find_field(id);
  return field ? field->get_value().toStdString() : std::string();
}

void base_form::set_value(std::int32_t id, const std::string& text) {
  if (auto element = find_element(id)) element->set_value(QString::fromStdString(text));
}

void base_form::set_options(std::int32_t id, const std::string& options) {
  if (auto field = find_field(id)) field->set_options(QString::fromStdString(options));
}

bool base_form::set_enabled(std::int32_t id, bool enabled) {
  // The id -1 stands for every element numbered from 1 up without a gap. The first unused id ends
  // the loop: with 1, 2 and 4 registered, 4 keeps its state.
  if (id == -1) {
    for (std::int32_t next = 1;; ++next) {
      auto element = find_element(next);
      if (!element) break;
      element->set_enabled(enabled);
    }
    return true;
  }
  auto element = find_element(id);
  if (!element) return false;
  element->set_enabled(enabled);
  return true;
}

void base_form::set_error(std::int32_t id, const std::string& text) {
  if (auto field = find_field(id)) {
    field->set_error(QString::fromStdString(text));
    // An empty text clears the line, which is nothing to bring into view.
    if (!text.empty()) reveal(field->error_widget(), field->input_widget());
    return;
  }
  if (!error_label_) return;
  // Styled on each call, because show_message leaves the same label in the text colour.
  style_label(error_label_, true, red, small);
  error_label_->setText(QString::fromStdString(text));
  if (!text.empty()) reveal(error_label_, nullptr);
}

bool base_form::validate_all() { return validate_fields(); }

void base_form::show_message(const std::string& text) {
  if (!error_label_) return;
  style_label(error_label_, true, text_colour, small);
  error_label_->setText(QString::fromStdString(text));
  if (!text.empty()) reveal(error_label_, nullptr);
}

void base_form::focus_input(std::int32_t id) {
  auto field = find_field(id);
  QWidget* input = field ? field->input_widget() : nullptr;
  if (!input || !input->isEnabled()) return;
  input->setFocus(Qt::OtherFocusReason);
  // Giving the focus from code does not select the text, so it is selected here and typing
  // replaces it. At most one of the two casts succeeds; other inputs just take the focus.
  if (auto* line = qobject_cast<QLineEdit*>(input)) line->selectAll();
  if (auto* text = qobject_cast<QPlainTextEdit*>(input)) text->selectAll();
}

std::shared_ptr<input_field> base_form::find_field(std::int32_t id) const {
  auto it = fields_.find(id);
  return it == fields_.end() ? nullptr : it->second;
}

std::shared_ptr<interactive_element> base_form::find_element(std::int32_t id) const {
  auto it = elements_.find(id);
  // An id present in both maps resolves to the text or button, which hides the input from
  // set_value and set_enabled but not from get_value.
  if (it != elements_.end()) return it->second;
  return find_field(id);
}

bool base_form::validate_fields() {
  if (error_label_) error_label_->setText(QString());
  for (const auto& entry : fields_) entry.second->set_error(QString());
  bool valid = true;
  for (const auto& entry : fields_) {
    if (entry.second->validate()) continue;
    valid = false;
    reveal(entry.second->error_widget(), entry.second->input_widget());
  }
  return valid;
}

void base_form::register_element(std::int32_t id, std::shared_ptr<interactive_element> element) {
  elements_.emplace(id, std::move(element));
}

void base_form::register_field(std::int32_t id, std::shared_ptr<input_field> field) {
  fields_.emplace(id, std::move(field));
}

}  // namespace ov
