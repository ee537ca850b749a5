/*
 * Runs the dialog that creates a folder under a given parent. Pressing Create sends the entered
 * name to the model, whose result is posted back to the UI thread, where it either closes the form
 * or becomes an error on it. The form must be loaded before actions have an effect, and once the
 * dialog has closed, late results are ignored.
 */
#include "ui/dialogs/create_folder_viewmodel.h"

#include <string>
#include <utility>

#include "model/model/model.h"
#include "model/model/name_rules.h"
#include "ui/browser/failure_message.h"

namespace ov {

namespace {

constexpr const char* source_file = "src/ui/dialogs/create_folder_viewmodel";

}  // namespace

create_folder_viewmodel::create_folder_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model,
                                                 std::int32_t parent_folder)
    : ui_(std::move(ui)), ui_variant_(ui_variant), model_(model), parent_folder_(parent_folder) {}

// The ids given to the input and the buttons are the ones on_action compares and answer attaches
// errors to, so they must stay in step.
std::vector<form_element> create_folder_viewmodel::make_form() {
  return {
      form_element(0).as_text("Enter the name of the folder you want to create").with_min_width(-500),
      form_element(1).as_input(name_field, "Folder Name").with_min_width(-400),
      form_element(2).as_button(create_button, "Create").with_min_width(-300),
      form_element(3).as_button(cancel_button, "Cancel").optional().with_min_width(-300),
  };
}

void create_folder_viewmodel::onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) {
  model_->log(__LINE__, source_file, "onload");
  if (!view && !form) return;
  form_ = std::move(form);
  if (view) view->set_title("Create Folder");
}

void create_folder_viewmodel::on_action(std::int32_t id) {
  if (!form_) return;
  // Done before the id is looked at, so an action from any control clears that control's own
  // error, even when no branch below handles it.
  form_->set_error(id, "");
  if (id == cancel_button) {
    close();
  } else if (id == create_button) {
    // The dialog may be gone before the model answers; a weak reference lets the result then fall
    // away.
    std::weak_ptr<create_folder_viewmodel> weak = weak_from_this();
    // The name is read from the form here and captured by value, so the work given to the model
    // never touches the form.
    model_->post([parent = parent_folder_, name = form_->get_value(name_field), weak, ui = ui_](model& m) {
      m.create_folder(parent, name, [weak, ui, name](folder_create_result result) {
        // The result goes through the UI thread because answer writes to the form.
        model::post_to_ui(ui, [weak, result, name] {
          if (auto self = weak.lock()) self->answer(result, name);
        });
      });
    });
  }
}

void create_folder_viewmodel::answer(folder_create_result result, const std::string& name) {
  // Cancel does not withdraw a request already sent, and Create can be pressed again while one is
  // pending, so a result may arrive after the form was closed.
  if (closed_) return;
  switch (result) {
    case folder_create_result::ok:
      close();
      break;
    // Errors about the name go to the input field, those below to the Create button, as changing
    // the name would not cure them. A name such as "---" has no letter or digit and gets the
    // second text.
    case folder_create_result::invalid_name:
      // A name with letters that is refused all the same ("a/b", a tab)
      // is told so in the rename dialogs' words.
      form_->set_error(name_field, has_letter_or_digit(name) ? "Enter a valid name"
                                                             : "Enter a name containing an alphanumeric character");
      break;
    case folder_create_result::session_ended:
      form_->set_error(create_button, "Failed to create folder: " + failure_reason_text(failure_reason::session_ended));
      break;
    case folder_create_result::sign_in_no_answer:
      form_->set_error(create_button,
                       "Failed to create folder: " + failure_reason_text(failure_reason::sign_in_no_answer));
      break;
    case folder_create_result::sign_in_failed:
      form_->set_error(create_button, "Failed to create folder: " + failure_reason_text(failure_reason::sign_in_failed));
      break;
    // Any other result is told without a reason.
    default:
      form_->set_error(create_button, "Failed to create folder");
      break;
  }
}

void create_folder_viewmodel::close() {
  // Set before the form closes, so an answer arriving during or after that call finds the flag.
  // The form is present here: on_action tests it first, and answers follow only from requests made
  // past that test.
  closed_ = true;
  form_->close();
}

bool create_folder_viewmodel::is_progress_screen() const { return false; }

bool create_folder_viewmodel::is_top_level() const { return false; }

}  // namespace ov
