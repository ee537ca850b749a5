#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// One declarative element of a form screen: where it sits on the grid, what
// it is and how it reads. Viewmodels build a list of these with one chained
// expression per element; the desktop forms turn the list into widgets.
//
// The value 3 of text_size and alignment is a marker for "not chosen", which
// the default passes below fill in without overriding an element's own
// choice (an explicit 0 included).
struct form_element {
  // Element kinds.
  static constexpr std::int32_t kind_input = 0;
  static constexpr std::int32_t kind_text = 1;
  static constexpr std::int32_t kind_text_alt = 6;
  static constexpr std::int32_t kind_tab_button = 7;
  static constexpr std::int32_t kind_push_button = 8;
  static constexpr std::int32_t kind_spacer = 11;
  // A text of any length, read-only, in a view of its own that scrolls and
  // wraps long lines; only the part in sight is laid out, so a text of
  // megabytes shows at once.
  static constexpr std::int32_t kind_text_view = 12;

  // Input kinds, for kind_input.
  static constexpr std::int32_t input_line = 0;
  static constexpr std::int32_t input_multiline = 1;
  static constexpr std::int32_t input_checkbox = 2;
  static constexpr std::int32_t input_email = 3;
  static constexpr std::int32_t input_password = 4;
  static constexpr std::int32_t input_choice = 6;
  static constexpr std::int32_t input_phone = 8;

  static constexpr std::int32_t unset_marker = 3;

  std::int32_t row = 0;
  std::int32_t row_end = 1;
  std::int32_t column = 0;
  std::int32_t column_end = 1;
  std::int32_t id = -1;
  std::int32_t input_kind = input_line;
  std::int32_t kind = kind_text;
  std::string text;
  bool required = true;
  std::int32_t text_size = unset_marker;
  std::int32_t alignment = unset_marker;
  std::int32_t color = 7;
  std::int32_t bold = 0;
  std::int32_t min_width = 0;

  explicit form_element(std::int32_t r) : row(r), row_end(r + 1) {}

  form_element as_text(std::string s) &&;
  form_element as_text_view(std::string s) &&;
  form_element as_input(std::int32_t n, std::string s) &&;
  form_element as_button(std::int32_t n, std::string s) &&;
  form_element as_checkbox(std::int32_t n, std::string s) &&;
  form_element with_id(std::int32_t n) &&;
  form_element as_email() &&;
  form_element as_password() &&;
  form_element large_text() &&;
  form_element medium_text() &&;
  form_element small_text() &&;
  form_element grey_text() &&;
  form_element purple_text() &&;
  form_element centered() &&;
  form_element bold_text() &&;
  form_element optional() &&;
  form_element as_spacer() &&;
  // v is negative: -w asks for a minimum width of w pixels.
  form_element with_min_width(std::int32_t v) &&;
};

// The option separator of a choice list's text.
constexpr char option_separator = '|';

std::vector<form_element> align_center_by_default(std::vector<form_element> elements);
std::vector<form_element> align_left_by_default(std::vector<form_element> elements);
std::vector<form_element> medium_text_by_default(std::vector<form_element> elements);

}  // namespace ov
