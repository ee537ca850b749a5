/*
 * Signs in with a remembered address and password and leads on to the explorer. The first onload
 * posts the sign-in, on_login_result either shows the error or asks for the root folder's rows,
 * and on_root_listing opens the explorer. phase_ records how far this has come: waiting,
 * signing_in, then listing on success, or failed and finally given_up once the user clicks the
 * button. form_ may be null, so the steps that write to it test it first.
 */
#include "ui/loading/loading_subviewmodel.h"

#include <utility>

#include "model/model/model.h"
#include "ui/forms/form_view.h"
#include "ui/forms/generic_form.h"
#include "ui/loading/explorer_assembly.h"
#include "ui/user/screen_reply.h"

namespace ov {

namespace {

constexpr std::int32_t status_id = 1;
constexpr std::int32_t message_id = 3;
constexpr std::int32_t button_id = 4;
constexpr std::int32_t red = 6;

constexpr const char* source = "src/ui/loading/loading_subviewmodel";

}  // namespace

loading_subviewmodel::loading_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m,
                                           Diagnostic* diagnostic, std::shared_ptr<View> view, std::string email,
                                           std::string password, std::function<void(bool)> done)
    : ui_(std::move(ui)),
      ui_variant_(ui_variant),
      model_(m),
      diagnostic_(diagnostic),
      view_(std::move(view)),
      email_(std::move(email)),
      password_(std::move(password)),
      done_(std::move(done)) {}

std::vector<form_element> loading_subviewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0).as_text("Logging in").large_text().purple_text());
  elements.push_back(form_element(1).as_text("").with_id(status_id));
  form_element message = form_element(2).as_text("").with_id(message_id).with_min_width(-400);
  message.color = red;
  elements.push_back(std::move(message));
  elements.push_back(form_element(3).as_button(button_id, "Please wait...").with_min_width(-400));
  return align_center_by_default(medium_text_by_default(std::move(elements)));
}

void loading_subviewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) {
  model_->log(59, source, "onload");
  if (!host && !form) return;
  form_ = std::move(form);
  if (form_) {
    form_->set_value(status_id, email_);
    // Until the sign-in fails the button serves as a "Please wait..." label; a failure relabels it
    // under the same id and enables it.
    form_->set_enabled(button_id, false);
  }
  if (host) host->set_title("Kelvo");
  // One sign-in per screen: the password is given up as it goes out, and a
  // later load has nothing to send again.
  if (phase_ != phase::waiting) return;
  phase_ = phase::signing_in;
  // A moved-from string holds an unspecified value, so it is cleared explicitly; shrink_to_fit is
  // a non-binding request to drop the spare storage.
  std::string password = std::move(password_);
  password_.clear();
  password_.shrink_to_fit();
  // shared_from_this needs the screen to be owned by a shared_ptr already.
  model_->post_sign_in(email_, std::move(password), true,
                       screen_reply(ui_, shared_from_this(), [](loading_subviewmodel& self, std::string error) {
                         self.on_login_result(error);
                       }));
}

void loading_subviewmodel::on_login_result(const std::string& error) {
  if (!error.empty()) {
    phase_ = phase::failed;
    if (form_) {
      // A refused storage address says why; no connection would mend it.
      form_->set_value(message_id, error != model::login_failed
                                       ? error
                                       : "Failed to sign in to Kelvo. Please make sure that you are connected to the "
                                         "Internet and that you can browse the Web.");
      form_->set_value(button_id, "Login Again");
      form_->set_enabled(button_id, true);
    }
    return;
  }
  phase_ = phase::listing;
  if (form_) form_->set_value(status_id, "Directory");
  // The callback holds the screen weakly, so rows that arrive after it is gone open nothing;
  // root_folder_ keeps the folder's viewmodel alive in the meantime.
  root_folder_ = list_root_folder({ui_, ui_variant_, model_, diagnostic_, view_}, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->on_root_listing();
  });
}

void loading_subviewmodel::on_root_listing() {
  // done_ runs before the explorer is assembled, because assembling closes the form, which may
  // release this screen.
  if (done_) done_(true);
  assemble_explorer({ui_, ui_variant_, model_, diagnostic_, view_}, root_folder_, form_);
}

void loading_subviewmodel::on_action(std::int32_t id) {
  if (!form_) return;
  form_->set_error(id, "");
  // Moving on to given_up makes a second click fail this test, so done is not told false twice.
  if (id != button_id || phase_ != phase::failed) return;
  phase_ = phase::given_up;
  // Closing the form may release this viewmodel, and its callback with it.
  auto done = done_;
  auto form = form_;
  form->close();
  if (done) done(false);
}

}  // namespace ov
