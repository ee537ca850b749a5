/*
 * Decides whether an action may go ahead, by checking a form's inputs against their description
 * and writing the errors into the form. validate_for_action walks the description,
 * validate_input_field handles one element, and email_check judges an address by its shape alone.
 */
#include "ui/signin/signup_validation.h"

#include "ui/forms/generic_form.h"

namespace ov {

std::string email_check(const std::string& address) {
  const std::string invalid = "Please enter a valid email";
  const auto at = address.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == address.size()) return invalid;
  const auto dot = address.find('.', at + 1);
  if (dot == std::string::npos || dot == at + 1 || dot + 1 == address.size()) return invalid;
  return {};
}

bool validate_input_field(GenericForm& form, const form_element& element) {
  if (element.id <= 0 || element.kind != form_element::kind_input) return true;
  if (element.input_kind != form_element::input_email) {
    form.set_error(element.id, "");
    return true;
  }
  const std::string value = form.get_value(element.id);
  if (value.empty()) return true;
  const std::string error = email_check(value);
  form.set_error(element.id, error);
  return error.empty();
}

bool validate_for_action(GenericForm& form, const std::vector<form_element>& description, std::int32_t id) {
  if (id <= 0) return true;
  form.set_error(id, "");
  const form_element* target = nullptr;
  for (const auto& e : description) {
    if (e.id == id) {
      target = &e;
      break;
    }
  }
  if (target == nullptr || target->kind != form_element::kind_push_button || !target->required) return true;
  bool valid = true;
  for (const auto& e : description) {
    // The loop goes on after a failure so that every faulty input shows its error at once.
    if (!validate_input_field(form, e)) valid = false;
  }
  return valid;
}

}  // namespace ov
