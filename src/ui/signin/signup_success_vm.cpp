/*
 * Shows a fixed message after registration and carries the registered address to a fresh sign-in
 * screen. The constructor takes everything that screen will need, so on_action can build it
 * without asking the form for anything.
 */
#include "ui/signin/signup_success_vm.h"

#include <utility>

#include "model/model/model.h"
#include "ui/forms/form_view.h"
#include "ui/forms/generic_form.h"
#include "ui/signin_viewmodel.h"
#include "ui/view/view.h"

namespace ov {

namespace {

// The button is the one element here that is given an id. Zero works because this screen does not
// use the sign-up validation, which ignores ids of zero or below.
constexpr std::int32_t continue_id = 0;

constexpr const char* source = "src/ui/signin/signup_success_vm";

}  // namespace

signup_success_vm::signup_success_vm(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m,
                                     Diagnostic* diagnostic, std::shared_ptr<View> view, std::string email)
    : ui_(std::move(ui)),
      ui_variant_(ui_variant),
      model_(m),
      diagnostic_(diagnostic),
      view_(std::move(view)),
      email_(std::move(email)) {}

// The text is as wide as the other sign-in screens' widest elements: a
// 600-pixel minimum would not fit the 500-pixel window it is shown in.
std::vector<form_element> signup_success_vm::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0).as_text("Sign up was successful!").purple_text().large_text());
  elements.push_back(form_element(1).as_spacer());
  elements.push_back(form_element(2)
                         .as_text("We have sent you an email with an activation link. Please open the email and "
                                  "follow the steps to activate your account. Once your account is activated, "
                                  "return here and sign in.")
                         .with_min_width(-400));
  elements.push_back(form_element(3).as_button(continue_id, "Continue").with_min_width(-300));
  return align_center_by_default(medium_text_by_default(std::move(elements)));
}

void signup_success_vm::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) {
  model_->log(57, source, "onload");
  // Without either handle there is nothing to attach to, and the stored ones are kept.
  if (!host && !form) return;
  form_ = std::move(form);
  host_ = std::move(host);
  if (host_) host_->set_title("Activate Account");
}

void signup_success_vm::on_action(std::int32_t) {
  // The id is not examined, so any action continues; an element added to make_form with an action
  // of its own would need a test here. The view itself, not the host, is given the new screen, as
  // in signin_viewmodel::show.
  view_->replace_form(std::make_shared<signin_viewmodel>(ui_, ui_variant_, model_, diagnostic_, view_, email_));
}

}  // namespace ov
