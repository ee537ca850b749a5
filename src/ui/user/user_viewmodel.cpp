/*
 * Shows the signed-in account's profile, opens the three screens that change it, and signs out.
 * onload disables the form and posts a fetch to the model thread; show_profile runs later on the
 * UI thread, enables the form and fills the lines. The last fetched profile is kept as the
 * starting point for the edit screen. The sub-screens hand nothing back directly: their changes
 * appear through the next fetch. Sign-out goes one way, with signing_out blocking repeats until
 * the sign-in screen takes over.
 */
#include "ui/user/user_viewmodel.h"

#include <utility>

#include "ui/signin_viewmodel.h"
#include "ui/user/change_forumname_viewmodel.h"
#include "ui/user/change_password_viewmodel.h"
#include "ui/user/edit_profile_viewmodel.h"
#include "ui/user/screen_reply.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/user_viewmodel";

enum : std::int32_t {
  sign_out_id = 1,
  invite_id = 2,
  name_id = 3,
  email_id = 4,
  address_id = 5,
  phone_id = 6,
  company_id = 7,
  forum_name_id = 8,
  registered_id = 9,
  edit_profile_id = 10,
  change_password_id = 11,
  change_forum_name_id = 12,
};

// A text line with no content yet; its id lets show_profile fill it once the profile has arrived.
form_element profile_line(std::int32_t row, std::int32_t id) {
  return form_element(row).as_text("").with_id(id).with_min_width(-500);
}

}  // namespace

user_viewmodel::user_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_, model* m,
                               Diagnostic* diagnostic_, std::shared_ptr<View> view_)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m), diagnostic(diagnostic_), view(std::move(view_)) {}

std::vector<form_element> user_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(profile_line(0, email_id));
  elements.push_back(profile_line(1, name_id).purple_text());
  elements.push_back(profile_line(2, address_id));
  elements.push_back(profile_line(3, phone_id));
  elements.push_back(profile_line(4, company_id));
  elements.push_back(profile_line(5, forum_name_id).purple_text());
  elements.push_back(profile_line(6, registered_id).small_text());
  elements.push_back(form_element(7).as_button(edit_profile_id, "Edit Profile").with_min_width(-200));
  elements.push_back(form_element(8).as_button(change_password_id, "Change Password").with_min_width(-200));
  elements.push_back(form_element(9).as_button(change_forum_name_id, "Change Forum Name").with_min_width(-200));
  // Rows are counted from here because the invite part is optional. With ui_variant 0 the sign-out
  // text and button take rows 10 and 11; otherwise the invite takes 10 and 11 and sign-out moves
  // to 12 and 13.
  std::int32_t row = 10;
  if (ui_variant != 0) {
    elements.push_back(form_element(row++)
                           .as_text("Let your friends know about Kelvo. Click the Send Invite button now!")
                           .purple_text()
                           .with_min_width(-400));
    elements.push_back(form_element(row++).as_button(invite_id, "Send Invite").with_min_width(-200));
  }
  elements.push_back(form_element(row++)
                         .as_text("Signing out will take you the login screen and remove your password from memory "
                                  "and secure storage.")
                         .purple_text()
                         .with_min_width(-500));
  elements.push_back(form_element(row++).as_button(sign_out_id, "Sign Out").with_min_width(-200));
  return align_center_by_default(medium_text_by_default(std::move(elements)));
}

// Also called with two empty handles when a sub-screen's dialog has closed:
// the profile may have changed, so it is fetched again into the kept form.
void user_viewmodel::onload(std::shared_ptr<FormView> host_, std::shared_ptr<GenericForm> form_) {
  subject->log(__LINE__, log_source, "onload");
  if (host_) host = std::move(host_);
  if (form_) form = std::move(form_);
  // Without a form there is nowhere to show a profile, so no fetch is started.
  if (!form) return;
  if (host) host->set_title("My Profile");
  // Disabled until show_profile runs, so that no sub-screen is opened from a profile about to be
  // replaced.
  form->set_enabled(-1, false);
  fetch_profile();
}

// The request is posted because get_profile has to run on the model thread. The reply is built
// here, on the UI side, and holds the screen weakly, so a pending fetch does not keep it alive.
void user_viewmodel::fetch_profile() {
  auto reply = screen_reply(ui, shared_from_this(),
                            [](user_viewmodel& self, http_status status, kelvo_session::user_profile fetched) {
                              self.show_profile(status, std::move(fetched));
                            });
  subject->post([reply](model& m) { m.get_profile(reply); });
}

void user_viewmodel::show_profile(http_status status, kelvo_session::user_profile fetched) {
  if (!form) return;
  form->set_enabled(-1, true);
  // Must follow the call above, which enables every element, the sign-out button included.
  if (signing_out) form->set_enabled(sign_out_id, false);
  // On failure the lines and the stored profile keep their last values, so Edit Profile would
  // start from those.
  if (status != http_status::success) {
    form->set_error(-1, account_failure_text(status, "Error fetching profile"));
    return;
  }
  profile = std::move(fetched);
  form->set_value(name_id, profile.name);
  form->set_value(email_id, profile.email);
  form->set_value(address_id, profile.address);
  form->set_value(phone_id, profile.phone);
  form->set_value(company_id, profile.company);
  form->set_value(forum_name_id, profile.forum_username);
  form->set_value(registered_id, "Registered " + profile.registration_date);
}

void user_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  form->set_error(id, "");
  switch (id) {
    case edit_profile_id:
      // The edit screen receives its own copy of the profile, so a cancelled edit leaves this one
      // untouched.
      if (host) host->push_form(std::make_shared<edit_profile_viewmodel>(ui, ui_variant, subject, profile));
      break;
    case change_password_id:
      if (host) host->push_form(std::make_shared<change_password_viewmodel>(ui, ui_variant, subject));
      break;
    case change_forum_name_id:
      if (host) host->push_form(std::make_shared<change_forumname_viewmodel>(ui, ui_variant, subject));
      break;
    case invite_id:
      view->send_invite();
      break;
    case sign_out_id:
      if (host) sign_out();
      break;
    default:
      break;
  }
}

// A second click, which a running fetch would otherwise re-enable, would
// sign out again once the account is already gone.
void user_viewmodel::sign_out() {
  if (signing_out) return;
  signing_out = true;
  form->set_enabled(sign_out_id, false);
  // This reply carries no values: the value pack in screen_reply is empty and the handler receives
  // just the screen.
  auto reply = screen_reply(ui, shared_from_this(), [](user_viewmodel& self) { self.signed_out(); });
  subject->post([reply](model& m) { m.sign_out(reply); });
}

// Whatever the clearing of local data reported, the user ends on the sign-in
// screen, which takes the explorer's place.
void user_viewmodel::signed_out() {
  // The dialog is closed before replace_form, which in turn closes and removes the top screen of
  // the view. The new sign-in screen gets the same ui, model and view, so it can work after this
  // screen is released.
  form->close();
  view->reset_window_size();
  view->replace_form(std::make_shared<signin_viewmodel>(ui, ui_variant, subject, diagnostic, view, std::string()));
}

}  // namespace ov
