/*
 * Checks the chained setters of form_element and the three passes that fill in defaults over a
 * list. For the setters, of() copies an element's members into a plain struct, which is compared
 * with an expected one that with() derives from the untouched element; a member changed by mistake
 * therefore fails even though its row does not mention it. The passes run separately over one
 * constant list, and explicit choices must survive them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/forms/form_element.h"

namespace ov {
namespace {

// Filled by position in of() and in plain, so the order of the members matters: two swapped
// integers would still compile. A new member needs a place in both lists and a line in
// expect_same, or it goes unchecked.
struct fields {
  std::int32_t row, row_end, column, column_end, id, input_kind, kind;
  std::string text;
  bool required;
  std::int32_t text_size, alignment, color, bold, min_width;
};

fields of(const form_element& e) {
  return {e.row,  e.row_end,  e.column,    e.column_end, e.id,    e.input_kind, e.kind,
          e.text, e.required, e.text_size, e.alignment,  e.color, e.bold,       e.min_width};
}

// EXPECT rather than ASSERT lets one row report several wrong members at once, and the name tells
// which row they belong to.
void expect_same(const fields& got, const fields& want, const std::string& name) {
  EXPECT_EQ(got.row, want.row) << name;
  EXPECT_EQ(got.row_end, want.row_end) << name;
  EXPECT_EQ(got.column, want.column) << name;
  EXPECT_EQ(got.column_end, want.column_end) << name;
  EXPECT_EQ(got.id, want.id) << name;
  EXPECT_EQ(got.input_kind, want.input_kind) << name;
  EXPECT_EQ(got.kind, want.kind) << name;
  EXPECT_EQ(got.text, want.text) << name;
  EXPECT_EQ(got.required, want.required) << name;
  EXPECT_EQ(got.text_size, want.text_size) << name;
  EXPECT_EQ(got.alignment, want.alignment) << name;
  EXPECT_EQ(got.color, want.color) << name;
  EXPECT_EQ(got.bold, want.bold) << name;
  EXPECT_EQ(got.min_width, want.min_width) << name;
}

// Row 4 untouched: an empty text element, 10 pt, 333333, no alignment.
const fields plain{4, 5, 0, 1, -1, 0, 1, "", true, 3, 3, 7, 0, 0};

// Works on its own copy, so plain stays as it is for the next row. plain has row 4 and row_end 5,
// which is why the table builds its elements with form_element(4).
fields with(std::function<void(fields&)> change) {
  fields f = plain;
  change(f);
  return f;
}

TEST(FormElement, EachSetterChangesOnlyItsFields) {
  struct row {
    std::string name;
    form_element element;
    fields want;
  };
  const std::vector<row> table = {
      {"constructor", form_element(4), plain},
      {"as_text", form_element(4).as_text("Hi"), with([](fields& f) { f.text = "Hi"; })},
      {"as_input", form_element(4).as_input(2, "Email"), with([](fields& f) {
         f.id = 2;
         f.text = "Email";
         f.kind = 0;
       })},
      {"as_button", form_element(4).as_button(6, "Login"), with([](fields& f) {
         f.id = 6;
         f.text = "Login";
         f.kind = 8;
       })},
      {"as_checkbox", form_element(4).as_checkbox(3, "Remember Me"), with([](fields& f) {
         f.id = 3;
         f.text = "Remember Me";
         // A checkbox sets the input kind as well as kind 0, whereas as_input leaves the input
         // kind at the 0 of plain.
         f.input_kind = 2;
         f.kind = 0;
       })},
      {"with_id", form_element(4).with_id(9), with([](fields& f) { f.id = 9; })},
      {"as_email", form_element(4).as_email(), with([](fields& f) { f.input_kind = 3; })},
      {"as_password", form_element(4).as_password(), with([](fields& f) { f.input_kind = 4; })},
      {"large_text", form_element(4).large_text(), with([](fields& f) { f.text_size = 2; })},
      {"medium_text", form_element(4).medium_text(), with([](fields& f) { f.text_size = 1; })},
      {"small_text", form_element(4).small_text(), with([](fields& f) { f.text_size = 0; })},
      {"grey_text", form_element(4).grey_text(), with([](fields& f) { f.color = 4; })},
      {"purple_text", form_element(4).purple_text(), with([](fields& f) { f.color = 5; })},
      {"centered", form_element(4).centered(), with([](fields& f) { f.alignment = 1; })},
      {"bold_text", form_element(4).bold_text(), with([](fields& f) { f.bold = 1; })},
      {"optional", form_element(4).optional(), with([](fields& f) { f.required = false; })},
      {"as_spacer", form_element(4).as_spacer(), with([](fields& f) { f.kind = 11; })},
      {"with_min_width", form_element(4).with_min_width(-400), with([](fields& f) { f.min_width = -400; })},
      // as_input keeps the input kind, so the order of the chain is free.
      {"password before input", form_element(4).as_password().as_input(2, "Password"), with([](fields& f) {
         f.id = 2;
         f.text = "Password";
         f.kind = 0;
         f.input_kind = 4;
       })},
      {"password after input", form_element(4).as_input(2, "Password").as_password(), with([](fields& f) {
         f.id = 2;
         f.text = "Password";
         f.kind = 0;
         f.input_kind = 4;
       })},
  };
  for (const auto& r : table) expect_same(of(r.element), r.want, r.name);
}

TEST(FormElement, DefaultPassesReplaceOnlyTheMarker) {
  // Element 1 has an explicit size 0, element 2 size 2 and element 3 alignment 1. Element 4 has
  // just an id of 0, which must not affect the passes.
  const std::vector<form_element> list = {form_element(0), form_element(1).small_text(), form_element(2).large_text(),
                                          form_element(3).centered(), form_element(4).with_id(0)};
  auto aligned_left = align_left_by_default(list);
  auto aligned_center = align_center_by_default(list);
  auto medium = medium_text_by_default(list);

  // Element 3 was aligned and keeps its 1, while the marker 3 in the others becomes 0.
  const std::vector<std::int32_t> left = {0, 0, 0, 1, 0};
  const std::vector<std::int32_t> center = {1, 1, 1, 1, 1};
  // The sizes start as 3, 0, 2, 3, 3; the marker 3 becomes 1, and the explicit 0 and 2 stay.
  const std::vector<std::int32_t> sizes = {1, 0, 2, 1, 1};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(aligned_left[i].alignment, left[i]) << i;
    EXPECT_EQ(aligned_center[i].alignment, center[i]) << i;
    EXPECT_EQ(medium[i].text_size, sizes[i]) << "an explicit 0 is a choice, element " << i;
    EXPECT_EQ(aligned_left[i].text_size, list[i].text_size) << "alignment passes leave sizes, element " << i;
    EXPECT_EQ(medium[i].alignment, list[i].alignment) << "the size pass leaves alignment, element " << i;
  }

  // The list above holds no alignment 0, so it cannot show whether centring would overwrite one.
  // An alignment set to 0 by hand proves that the pass looks for the marker and not for zero.
  form_element explicit_left = form_element(0);
  explicit_left.alignment = 0;
  EXPECT_EQ(align_center_by_default({explicit_left})[0].alignment, 0);
}

}  // namespace
}  // namespace ov
