/*
 * Signs a user in and leads on to the explorer, to registration or to the password recovery page.
 * A login click reads the form, disables it and posts the request; on_login_result then either
 * reopens the form with an error or starts listing the root folder. When the first rows arrive,
 * on_root_listing assembles the explorer from the stored folder and form. The signing_in_ flag
 * spans this path and is cleared on failure alone.
 */
#include "ui/signin_viewmodel.h"

#include <utility>

#include "model/model/model.h"
#include "ui/forms/form_view.h"
#include "ui/forms/generic_form.h"
#include "ui/loading/explorer_assembly.h"
#include "ui/signin/signup_subviewmodel.h"
#include "ui/user/screen_reply.h"
#include "ui/view/view.h"

namespace ov {

namespace {

constexpr std::int32_t email_id = 1;
constexpr std::int32_t password_id = 2;
constexpr std::int32_t remember_id = 3;
constexpr std::int32_t login_id = 4;
constexpr std::int32_t sign_up_id = 5;
constexpr std::int32_t forgot_password_id = 6;

constexpr const char* source = "src/ui/signin_viewmodel";

}  // namespace

signin_viewmodel::signin_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m,
                                   Diagnostic* diagnostic, std::shared_ptr<View> view, std::string email)
    : ui_(std::move(ui)),
      ui_variant_(ui_variant),
      model_(m),
      diagnostic_(diagnostic),
      view_(std::move(view)),
      email_(std::move(email)) {}

// A string literal picks this overload, as it needs no conversion to std::string. Null is turned
// into an empty address first, because building a std::string from a null pointer is undefined.
signin_viewmodel::signin_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m,
                                   Diagnostic* diagnostic, std::shared_ptr<View> view, const char* email)
    : signin_viewmodel(std::move(ui), ui_variant, m, diagnostic, std::move(view),
                       std::string(email != nullptr ? email : "")) {}

// Needs an owning shared_ptr, so it cannot be called from the constructor.
void signin_viewmodel::show() { view_->replace_form(shared_from_this()); }

std::vector<form_element> signin_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0).as_text("Get Up to 200 GB for Free!").large_text().purple_text());
  elements.push_back(form_element(1).as_text("Sign Up Today").large_text().purple_text());
  elements.push_back(form_element(2).as_spacer());
  elements.push_back(form_element(3).as_input(email_id, "Email").as_email().with_min_width(-400));
  elements.push_back(form_element(4).as_input(password_id, "Password").as_password().with_min_width(-400));
  elements.push_back(form_element(5).as_checkbox(remember_id, "Remember Me").with_min_width(-400));
  elements.push_back(form_element(6).as_button(login_id, "Login").with_min_width(-300));
  // Like the recovery button, this is marked optional, since neither needs the fields to be
  // filled.
  elements.push_back(form_element(7).as_button(sign_up_id, "Sign Up Now!").with_min_width(-300).optional());
  elements.push_back(form_element(8).as_button(forgot_password_id, "Forgot Password").with_min_width(-300).optional());
  return align_center_by_default(medium_text_by_default(std::move(elements)));
}

void signin_viewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) {
  model_->log(51, source, "onload");
  if (!host && !form) return;
  host_ = std::move(host);
  form_ = std::move(form);
  // Puts back the address given to the constructor or, if the screen is loaded again after a login
  // attempt, the one typed last, which login stores in email_.
  if (form_) form_->set_value(email_id, email_);
  if (host_) host_->set_title("Kelvo");
}

void signin_viewmodel::on_action(std::int32_t id) {
  if (!form_) return;
  // Removes the previous failure text, so that a repeated login does not start under an old error.
  form_->set_error(id, "");
  switch (id) {
    case login_id:
      login();
      break;
    case sign_up_id:
      if (host_) {
        host_->push_form(std::make_shared<signup_subviewmodel>(ui_, ui_variant_, model_, diagnostic_, host_, view_));
      }
      break;
    case forgot_password_id:
      // With no recovery address configured the click has no effect.
      if (!model_->addresses.recovery_url.empty()) view_->open_url(model_->addresses.recovery_url);
      break;
    default:
      break;
  }
}

void signin_viewmodel::login() {
  if (signing_in_) return;
  // Set before anything is posted, so a second click already queued returns at the check above.
  // After a success it stays set, which keeps the screen from sending again while the root folder
  // loads.
  signing_in_ = true;
  email_ = form_->get_value(email_id);
  std::string password = form_->get_value(password_id);
  const bool remember = form_->get_value(remember_id) == "true";
  // The values are read first; the form is then disabled until a failed answer enables it with the
  // same id, -1.
  form_->set_enabled(-1, false);
  model_->post_sign_in(email_, std::move(password), remember,
                       screen_reply(ui_, shared_from_this(),
                                    [](signin_viewmodel& self, std::string error) { self.on_login_result(error); }));
}

// An empty text means success. The known failure code is replaced by a readable sentence, and any
// other text is shown as it came.
void signin_viewmodel::on_login_result(const std::string& error) {
  if (!error.empty()) {
    signing_in_ = false;
    if (form_) {
      // A refused storage address says why; every other failure, from a
      // wrong password to a network down, says the same.
      form_->set_error(login_id, error == model::login_failed ? "Login failed. Please try again." : error);
      // Enabled before the focus is set, since the input was disabled along with the form.
      form_->set_enabled(-1, true);
      // The password is what was most likely mistyped: it is typed again
      // over the old one.
      form_->focus_input(password_id);
    }
    return;
  }
  // The screen holds the folder, so the callback holds the screen weakly: a strong pointer kept by
  // the folder would make the two own each other. If the screen is gone when the rows arrive,
  // nothing is opened.
  root_folder_ = list_root_folder({ui_, ui_variant_, model_, diagnostic_, view_}, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->on_root_listing();
  });
}

// Relies on root_folder_, which on_login_result sets after a successful sign-in.
void signin_viewmodel::on_root_listing() {
  assemble_explorer({ui_, ui_variant_, model_, diagnostic_, view_}, root_folder_, form_);
}

}  // namespace ov
