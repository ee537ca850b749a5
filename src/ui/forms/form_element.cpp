/*
 * Fills in form elements through chained calls and completes whole lists with defaults. A chain
 * method works on a temporary, changes a few fields and moves the element into its result, so the
 * expression ends in a value that a list can take. Calls that touch different fields can come in
 * any order; when two write the same field, the later one wins. The default passes belong at the
 * end, on the finished list, as they replace just the fields still at the unset marker.
 */
#include "ui/forms/form_element.h"

#include <utility>

namespace ov {

form_element form_element::as_text(std::string s) && {
  text = std::move(s);
  kind = kind_text;
  return std::move(*this);
}

form_element form_element::as_text_view(std::string s) && {
  text = std::move(s);
  kind = kind_text_view;
  return std::move(*this);
}

form_element form_element::as_input(std::int32_t n, std::string s) && {
  id = n;
  text = std::move(s);
  kind = kind_input;
  return std::move(*this);
}

form_element form_element::as_button(std::int32_t n, std::string s) && {
  id = n;
  text = std::move(s);
  kind = kind_push_button;
  return std::move(*this);
}

// Writes the input kind as well as the kind, so as_email or as_password later in the chain would
// replace the checkbox.
form_element form_element::as_checkbox(std::int32_t n, std::string s) && {
  id = n;
  text = std::move(s);
  input_kind = input_checkbox;
  kind = kind_input;
  return std::move(*this);
}

form_element form_element::with_id(std::int32_t n) && {
  id = n;
  return std::move(*this);
}

// Leaves the kind alone: a new element starts as a text, so the chain needs as_input too.
form_element form_element::as_email() && {
  input_kind = input_email;
  return std::move(*this);
}

form_element form_element::as_password() && {
  input_kind = input_password;
  return std::move(*this);
}

form_element form_element::large_text() && {
  text_size = 2;
  return std::move(*this);
}

form_element form_element::medium_text() && {
  text_size = 1;
  return std::move(*this);
}

form_element form_element::small_text() && {
  text_size = 0;
  return std::move(*this);
}

form_element form_element::grey_text() && {
  color = 4;
  return std::move(*this);
}

form_element form_element::purple_text() && {
  color = 5;
  return std::move(*this);
}

form_element form_element::centered() && {
  alignment = 1;
  return std::move(*this);
}

form_element form_element::bold_text() && {
  bold = 1;
  return std::move(*this);
}

form_element form_element::optional() && {
  required = false;
  return std::move(*this);
}

form_element form_element::as_spacer() && {
  kind = kind_spacer;
  return std::move(*this);
}

form_element form_element::with_min_width(std::int32_t v) && {
  min_width = v;
  return std::move(*this);
}

namespace {

// The field is a pointer to member, so one loop serves both alignment and text_size.
template <class Field>
std::vector<form_element> fill_marker(std::vector<form_element> elements, Field field, std::int32_t value) {
  for (auto& e : elements) {
    // With value 1, sizes 3, 0 and 2 become 1, 0 and 2: an explicit small_text keeps its 0.
    if (e.*field == form_element::unset_marker) e.*field = value;
  }
  return elements;
}

}  // namespace

std::vector<form_element> align_center_by_default(std::vector<form_element> elements) {
  return fill_marker(std::move(elements), &form_element::alignment, 1);
}

std::vector<form_element> align_left_by_default(std::vector<form_element> elements) {
  return fill_marker(std::move(elements), &form_element::alignment, 0);
}

std::vector<form_element> medium_text_by_default(std::vector<form_element> elements) {
  return fill_marker(std::move(elements), &form_element::text_size, 1);
}

}  // namespace ov
