/*
 * Runs the registration form: it picks a layout by UI variant, checks the input locally, posts
 * requests to the model and shows the answers. on_action is the entry for each event; it clears
 * old messages, validates against the same element list that make_form returned, and then starts
 * the availability check or the registration. Answers come back through screen_reply into the two
 * result methods, which write to the form stored by onload. A successful registration replaces
 * this screen with the success screen, which receives the e-mail address.
 */
#include "ui/signin/signup_subviewmodel.h"

#include <utility>

#include "model/model/model.h"
#include "ui/forms/form_view.h"
#include "ui/forms/generic_form.h"
#include "ui/signin/signup_success_vm.h"
#include "ui/signin/signup_validation.h"
#include "ui/user/screen_reply.h"

namespace ov {

namespace {

// These ids must be positive and distinct: the validation functions skip ids of zero or below, and
// validate_for_action takes the first element that matches. All three layouts must use each id,
// since the handlers read and write the fields without knowing which layout is shown.
constexpr std::int32_t email_id = 1;
constexpr std::int32_t name_id = 2;
constexpr std::int32_t forum_name_id = 3;
constexpr std::int32_t check_id = 4;
constexpr std::int32_t password_id = 5;
constexpr std::int32_t repeat_id = 6;
constexpr std::int32_t terms_id = 7;
constexpr std::int32_t register_id = 8;
// The availability and progress ids belong to text elements that start empty. They carry ids only
// so that the handlers can write status messages into them.
constexpr std::int32_t availability_id = 9;
constexpr std::int32_t progress_id = 10;
constexpr std::int32_t promo_id = 11;

constexpr const char* source = "src/ui/signin/signup_subviewmodel";

constexpr const char* welcome = "Welcome to Kelvo! Please enter your details below to register.";
constexpr const char* promo_below = "If you have a promo code, please enter it below.";

// The desktop's layout (and that of every variant but 1 and 2).
std::vector<form_element> wide_layout() {
  std::vector<form_element> e;
  e.push_back(form_element(0).as_text(welcome).purple_text().with_min_width(-400));
  e.push_back(form_element(1).as_spacer());
  e.push_back(form_element(2).as_input(email_id, "Email").as_email().with_min_width(-400));
  e.push_back(form_element(3).as_input(name_id, "Name").with_min_width(-400));
  e.push_back(form_element(4).as_text("").with_id(availability_id).purple_text().small_text().with_min_width(-400));
  e.push_back(form_element(5).as_input(forum_name_id, "Prefered Forum Name").with_min_width(-200));
  // Marked optional so that pressing it does not validate the inputs: a forum name can be checked
  // while the e-mail is still missing or malformed. Register has no such mark, so pressing it
  // checks them.
  e.push_back(form_element(5).as_button(check_id, "Check Availability").with_min_width(-200).optional());
  e.push_back(form_element(6).as_input(password_id, "Password").as_password().with_min_width(-200));
  e.push_back(form_element(6).as_input(repeat_id, "Repeat Password").as_password().with_min_width(-200));
  e.push_back(form_element(7).as_checkbox(terms_id, "I agree to the Terms").with_min_width(-400));
  e.push_back(form_element(8).as_text(promo_below).with_min_width(-400));
  e.push_back(form_element(9).as_input(promo_id, "Promo Code").with_min_width(-400).optional());
  e.push_back(form_element(10).as_text("").with_id(progress_id).purple_text());
  e.push_back(form_element(11).as_button(register_id, "Register").with_min_width(-300).centered());
  return align_left_by_default(medium_text_by_default(std::move(e)));
}

// Pairs related elements under one number: e-mail with name, forum name with its check button, the
// two passwords, and the promo text with its input. The numbers therefore end at 9, where
// column_layout, which gives each element its own, ends at 13.
std::vector<form_element> compact_layout() {
  std::vector<form_element> e;
  e.push_back(form_element(0).as_text(welcome).purple_text().with_min_width(-400));
  e.push_back(form_element(1).as_spacer());
  e.push_back(form_element(2).as_input(email_id, "Email").as_email().with_min_width(-200));
  e.push_back(form_element(2).as_input(name_id, "Name").with_min_width(-200));
  e.push_back(form_element(3).as_text("").with_id(availability_id).purple_text());
  e.push_back(form_element(4).as_input(forum_name_id, "Prefered Forum Name").with_min_width(-200));
  e.push_back(form_element(4).as_button(check_id, "Check Availability").with_min_width(-200).optional());
  e.push_back(form_element(5).as_input(password_id, "Password").as_password().with_min_width(-200));
  e.push_back(form_element(5).as_input(repeat_id, "Repeat Password").as_password().with_min_width(-200));
  e.push_back(form_element(6).as_checkbox(terms_id, "I agree to the Terms").with_min_width(-400));
  e.push_back(form_element(7).as_text("If you have a promo code, please enter it here.").with_min_width(-200));
  e.push_back(form_element(7).as_input(promo_id, "Promo Code").with_min_width(-200).optional());
  e.push_back(form_element(8).as_text("").with_id(progress_id).purple_text());
  e.push_back(form_element(9).as_button(register_id, "Register").with_min_width(-300).centered());
  return align_left_by_default(medium_text_by_default(std::move(e)));
}

// The one layout of the three that is centred by default. Its availability text follows the forum
// name input instead of preceding it.
std::vector<form_element> column_layout() {
  std::vector<form_element> e;
  e.push_back(form_element(0).as_text(welcome).purple_text());
  e.push_back(form_element(1).as_spacer());
  e.push_back(form_element(2).as_input(email_id, "Email").as_email().with_min_width(-400));
  e.push_back(form_element(3).as_input(name_id, "Name").with_min_width(-400));
  e.push_back(form_element(4).as_input(forum_name_id, "Prefered Forum Username").with_min_width(-400));
  e.push_back(form_element(5).as_text("").with_id(availability_id).purple_text());
  e.push_back(form_element(6).as_button(check_id, "Check Availability").with_min_width(-300).optional());
  e.push_back(form_element(7).as_input(password_id, "Password").as_password().with_min_width(-400));
  e.push_back(form_element(8).as_input(repeat_id, "Repeat Password").as_password().with_min_width(-400));
  e.push_back(form_element(9).as_checkbox(terms_id, "I agree to the Terms").with_min_width(-400));
  e.push_back(form_element(10).as_text(promo_below).with_min_width(-400));
  e.push_back(form_element(11).as_input(promo_id, "Promo Code").with_min_width(-300).optional());
  e.push_back(form_element(12).as_text("").with_id(progress_id).purple_text());
  e.push_back(form_element(13).as_button(register_id, "Register").with_min_width(-300));
  return align_center_by_default(medium_text_by_default(std::move(e)));
}

// Variant 1 gives the column and 2 the compact form; any other value, such as 0 or 7, falls back
// to the wide one, so an unknown variant still gets a complete form.
std::vector<form_element> layout_for(std::int32_t ui_variant) {
  switch (ui_variant) {
    case 1:
      return column_layout();
    case 2:
      return compact_layout();
    default:
      return wide_layout();
  }
}

}  // namespace

// The layout is built once here and kept, so that validation later sees the same ids, kinds and
// required marks as the form on display.
signup_subviewmodel::signup_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m,
                                         Diagnostic* diagnostic, std::shared_ptr<FormView> signin_host,
                                         std::shared_ptr<View> view)
    : ui_(std::move(ui)),
      ui_variant_(ui_variant),
      model_(m),
      diagnostic_(diagnostic),
      signin_host_(std::move(signin_host)),
      view_(std::move(view)),
      description_(layout_for(ui_variant)) {}

// Returns a copy; description_ must stay filled because on_action validates against it.
std::vector<form_element> signup_subviewmodel::make_form() { return description_; }

void signup_subviewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) {
  model_->log(160, source, "onload");
  // A call with neither handle changes nothing. Otherwise both members are overwritten, so a call
  // with a host alone leaves form_ null and on_action then returns at once.
  if (!host && !form) return;
  form_ = std::move(form);
  host_ = std::move(host);
  if (host_) host_->set_title("Sign Up");
}

void signup_subviewmodel::on_action(std::int32_t id) {
  if (!form_) return;
  form_->set_value(progress_id, "");
  // An edited forum name makes the earlier availability answer stale, so that text is removed.
  if (id == forum_name_id) form_->set_value(availability_id, "");
  // This also clears the error of the element acted on. With the e-mail "a@b", Register stops here
  // with an error at the e-mail field, while Check Availability goes on. For an input's own event
  // it returns true and neither branch below applies.
  if (!validate_for_action(*form_, description_, id)) return;
  if (id == check_id) {
    check_availability();
  } else if (id == register_id) {
    register_account();
  }
}

void signup_subviewmodel::check_availability() {
  std::string forum_name = form_->get_value(forum_name_id);
  if (forum_name.empty()) {
    form_->set_error(forum_name_id, "Please enter a forum name");
    return;
  }
  // Written before the request is posted, so that the answer replaces this text and not the other
  // way round.
  form_->set_value(availability_id, "Checking availability...");
  // The status needs no look: the text is the service's own on success and
  // "Not available" on any failure.
  model_->post_check_forumname(
      std::move(forum_name),
      screen_reply(ui_, shared_from_this(), [](signup_subviewmodel& self, http_status, std::string text) {
        self.on_availability_result(text);
      }));
}

// Checks the passwords first and the terms second, and reports just the first failure, at the
// Register button. Nothing is posted until both hold; the e-mail's format was already checked by
// on_action.
void signup_subviewmodel::register_account() {
  std::string password = form_->get_value(password_id);
  if (password != form_->get_value(repeat_id)) {
    form_->set_error(register_id, "Passwords must match");
    return;
  }
  if (form_->get_value(terms_id) != "true") {
    form_->set_error(register_id, "Please accept the terms");
    return;
  }
  std::string forum_name = form_->get_value(forum_name_id);
  std::string email = form_->get_value(email_id);
  std::string name = form_->get_value(name_id);
  form_->set_value(progress_id, "Contacting Kelvo...");
  // The address is copied, not moved, because the reply lambda captures it too. Arguments may be
  // evaluated in any order, so a move here could leave the capture empty.
  model_->post_sign_up(
      email, std::move(name), std::move(forum_name), std::move(password),
      screen_reply(ui_, shared_from_this(), [email](signup_subviewmodel& self, http_status status, std::string text) {
        self.on_registration_result(status, text, email);
      }));
}

// The form is looked up when the answer arrives, since onload may have replaced it after the
// request was posted.
void signup_subviewmodel::on_availability_result(const std::string& text) {
  if (form_) form_->set_value(availability_id, text);
}

void signup_subviewmodel::on_registration_result(http_status status, const std::string& text,
                                                 const std::string& email) {
  if (!form_) return;
  // The progress text goes first, whatever the outcome, so that "Contacting Kelvo..." does not
  // stand beside a result.
  form_->set_value(progress_id, "");
  switch (status) {
    case http_status::success:
      if (host_) {
        // The address travels on through the success screen to the sign-in screen, whose onload
        // puts it into the e-mail field.
        host_->replace_form(std::make_shared<signup_success_vm>(ui_, ui_variant_, model_, diagnostic_, view_, email));
      }
      break;
    // For a registration this status is read as a conflict with an existing account, not as a
    // missing page.
    case http_status::not_found:
      form_->set_error(register_id, "The email or name already exists");
      break;
    case http_status::bad_request:
      // The service's own text is shown for this status alone; an empty one would clear the error
      // instead of showing one, hence the fallback.
      form_->set_error(register_id, text.empty() ? "Registration failed" : text);
      break;
    default:
      form_->set_error(register_id, "Registration failed");
      break;
  }
}

}  // namespace ov
