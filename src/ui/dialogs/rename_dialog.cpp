/*
 * Runs the rename exchange between a form and the model. make_form lays out the rows, onload keeps
 * the form and puts the current name in the field, and on_action leads to rename or close. A name
 * that passes the local check goes out through the subclass's post_rename. Its code comes back on
 * the UI thread in answer, which closes the form on 0, or shows the subclass's text and leaves the
 * form open for another try.
 */
#include "ui/dialogs/rename_dialog.h"

#include <utility>

#include "model/model/model.h"
#include "model/model/name_rules.h"

namespace ov {

namespace {

// The rule the model gives new folders: a name of the object store that
// nests nothing and holds a letter or digit. Without it, "a/b" would move
// the object into another folder on the server.
bool is_valid_new_name(const std::string& name) { return is_acceptable_name(name) && has_letter_or_digit(name); }

}  // namespace

rename_dialog::rename_dialog(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model, std::int32_t id,
                             std::string current_name, texts words, report_function report)
    : ui_(std::move(ui)),
      ui_variant_(ui_variant),
      model_(model),
      id_(id),
      current_name_(std::move(current_name)),
      words_(words),
      report_(std::move(report)) {}

std::vector<form_element> rename_dialog::make_form() {
  return {
      form_element(0).as_text(words_.explanation).with_min_width(-500),
      form_element(1).as_input(name_field, words_.field).with_min_width(-400),
      form_element(2).as_button(rename_button, "Rename").with_min_width(-300),
      form_element(3).as_button(cancel_button, "Cancel").optional().with_min_width(-300),
  };
}

void rename_dialog::onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) {
  model_->log(__LINE__, words_.source_file, "onload");
  if (!view && !form) return;
  form_ = std::move(form);
  if (form_) form_->set_value(name_field, current_name_);
  if (view) view->set_title(words_.title);
}

void rename_dialog::on_action(std::int32_t id) {
  if (!form_) return;
  form_->set_error(id, "");
  if (id == rename_button) {
    rename();
  } else if (id == cancel_button) {
    close();
  }
}

void rename_dialog::rename() {
  std::string new_name = form_->get_value(name_field);
  // Tested before the name rule, so an unchanged name closes the dialog without posting, even one
  // the rule would refuse.
  if (new_name == current_name_) {
    close();
    return;
  }
  if (!is_valid_new_name(new_name)) {
    form_->set_error(rename_button, invalid_name_text);
    return;
  }
  // The weak pointer is locked inside the UI task, so an answer for a dialog already gone is
  // dropped; ui_ is captured separately because posting must work without the dialog.
  std::weak_ptr<rename_dialog> weak = weak_from_this();
  answer_function answer = [weak, ui = ui_](std::int32_t code) {
    model::post_to_ui(ui, [weak, code] {
      if (auto self = weak.lock()) self->answer(code);
    });
  };
  // report_ is copied, not moved, so a second try after a failed answer still has it.
  post_rename(*model_, id_, std::move(new_name), std::move(answer), report_);
}

void rename_dialog::answer(std::int32_t code) {
  if (closed_) return;
  if (code == 0) {
    close();
  } else {
    form_->set_error(rename_button, answer_text(code));
  }
}

void rename_dialog::close() {
  closed_ = true;
  form_->close();
}

bool rename_dialog::is_progress_screen() const { return false; }

bool rename_dialog::is_top_level() const { return false; }

}  // namespace ov
