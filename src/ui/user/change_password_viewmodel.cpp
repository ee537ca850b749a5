/*
 * Lets the user replace the account password. Typing in an input enables the Change button,
 * pressing it runs two local checks, and input that passes goes to the model thread. The reply
 * comes back on the UI thread, where success closes the form and failure shows a message and
 * allows another try. The form handle kept by onload is what the later steps work on, so on_action
 * does nothing until it is there.
 */
#include "ui/user/change_password_viewmodel.h"

#include <string>
#include <utility>

#include "ui/user/screen_reply.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/user/change_password_viewmodel";

// These ids tie the elements of make_form to the cases of on_action. They are independent of the
// rows: current_id is 1 but sits on row 2.
enum : std::int32_t {
  current_id = 1,
  new_id = 2,
  confirm_id = 3,
  change_id = 4,
  cancel_id = 5,
  progress_id = 6,
};

form_element password_input(std::int32_t row, std::int32_t id, const char* placeholder) {
  return form_element(row).as_input(id, placeholder).as_password().with_min_width(-300);
}

}  // namespace

change_password_viewmodel::change_password_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_,
                                                     model* m)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m) {}

std::vector<form_element> change_password_viewmodel::make_form() {
  std::vector<form_element> elements;
  // Starts empty and keeps its row, so change() can show progress text there.
  elements.push_back(form_element(0).as_text("").with_id(progress_id).grey_text());
  elements.push_back(form_element(1).as_text("Current Password"));
  elements.push_back(password_input(2, current_id, "Current Password"));
  elements.push_back(form_element(3).as_text("New Password"));
  elements.push_back(password_input(4, new_id, "New Password"));
  elements.push_back(form_element(5).as_text("Confirm password"));
  elements.push_back(password_input(6, confirm_id, "Confirm Password"));
  elements.push_back(form_element(7).as_button(change_id, "Change").with_min_width(-300));
  elements.push_back(form_element(8).as_button(cancel_id, "Cancel").optional().with_min_width(-300));
  return align_left_by_default(medium_text_by_default(std::move(elements)));
}

void change_password_viewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form_) {
  subject->log(__LINE__, log_source, "onload");
  if (!host && !form_) return;
  // Either handle may come alone, so each is used only when given and a form kept earlier
  // survives.
  if (form_) form = std::move(form_);
  if (host) host->set_title("Change Password");
  if (form) form->set_enabled(change_id, changed);
}

void change_password_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  // Removes the old message from the element just used, before the action can set a new one.
  form->set_error(id, "");
  switch (id) {
    case current_id:
    case new_id:
    case confirm_id:
      changed = true;
      form->set_enabled(change_id, changed);
      break;
    case change_id:
      change();
      break;
    case cancel_id:
      form->close();
      break;
    default:
      form->set_enabled(change_id, changed);
      break;
  }
}

void change_password_viewmodel::change() {
  const std::string current = form->get_value(current_id);
  const std::string wanted = form->get_value(new_id);
  // The mismatch is tested first. Inputs "a", "b", "c" stop here, while "a", "a", "a" pass this
  // test and stop at the next one. Neither case reaches the model.
  if (wanted != form->get_value(confirm_id)) {
    form->set_error(confirm_id, "Passwords must match");
    return;
  }
  if (current == wanted) {
    form->set_error(new_id, "Password is unchanged");
    return;
  }
  form->set_value(progress_id, "Changing Password...");
  form->set_enabled(change_id, false);
  // screen_reply keeps the screen weakly, so an answer that arrives after the screen is gone is
  // dropped.
  subject->post_change_password(
      current, wanted, screen_reply(ui, shared_from_this(), [](change_password_viewmodel& self, http_status status) {
        self.answered(status);
      }));
}

void change_password_viewmodel::answered(http_status status) {
  if (status == http_status::success) {
    form->close();
    return;
  }
  // The form stays open with the typed values, and the progress text is cleared so that it does
  // not stand beside the error.
  form->set_error(-1, account_failure_text(status, "Failed to change password"));
  form->set_value(progress_id, "");
  form->set_enabled(change_id, true);
}

}  // namespace ov
