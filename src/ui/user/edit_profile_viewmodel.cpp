/*
 * Edits four profile fields, starting from a profile the opener passes in. onload shows those
 * values at once, disables the form and asks the service for newer ones; show_profile puts them in
 * place and enables it again. Saving reads the inputs back into the same profile member, disables
 * the form and posts the four values; success closes the form, failure enables it for another try.
 * Replies arrive on the UI thread and are dropped if the screen no longer exists.
 */
#include "ui/user/edit_profile_viewmodel.h"

#include <utility>

#include "ui/user/screen_reply.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/user/edit_profile_viewmodel";

// Ids for the elements of make_form; on_action reacts to the two buttons, while the inputs are
// read and written through fill_inputs and save.
enum : std::int32_t {
  name_id = 1,
  email_id = 2,
  address_id = 3,
  phone_id = 4,
  company_id = 5,
  registered_id = 6,
  save_id = 7,
  cancel_id = 8,
  loading_id = 9,
};

}  // namespace

edit_profile_viewmodel::edit_profile_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_, model* m,
                                               kelvo_session::user_profile profile_)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m), profile(std::move(profile_)) {}

// The email, forum name and registration date are plain text taken from the profile given to the
// constructor. The inputs are created without values, because those can be set only through a form
// handle, which onload brings.
std::vector<form_element> edit_profile_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0).as_text("Loading...").with_id(loading_id).centered());
  elements.push_back(form_element(1).as_text(profile.email).with_id(email_id).with_min_width(-300));
  elements.push_back(form_element(2).as_text(profile.forum_username).with_min_width(-300));
  elements.push_back(form_element(3).as_input(name_id, "Name").optional().with_min_width(-300));
  auto address = form_element(4).as_input(address_id, "Address").optional().with_min_width(-300);
  // input_kind is a plain member and not a chained call, so the element needs a local variable
  // before it is moved into the list.
  address.input_kind = form_element::input_multiline;
  elements.push_back(std::move(address));
  auto phone = form_element(5).as_input(phone_id, "Phone").optional().with_min_width(-300);
  phone.input_kind = form_element::input_phone;
  elements.push_back(std::move(phone));
  elements.push_back(form_element(6).as_input(company_id, "Company").optional().with_min_width(-300));
  elements.push_back(
      form_element(7).as_text(profile.registration_date).with_id(registered_id).small_text().with_min_width(-300));
  elements.push_back(form_element(8).as_button(save_id, "Save").optional().with_min_width(-300));
  elements.push_back(form_element(9).as_button(cancel_id, "Cancel").optional().with_min_width(-300));
  return align_left_by_default(medium_text_by_default(std::move(elements)));
}

void edit_profile_viewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form_) {
  subject->log(__LINE__, log_source, "onload");
  if (!host && !form_) return;
  if (form_) form = std::move(form_);
  if (host) host->set_title("Edit Profile");
  if (!form) return;
  // Filling before the request gives the user something to read meanwhile, and these values remain
  // if the fetch fails.
  fill_inputs();
  // The id -1 addresses the form as a whole. It stays disabled until the reply, since fill_inputs
  // would overwrite text typed in the meantime.
  form->set_enabled(-1, false);
  subject->post_get_profile(
      screen_reply(ui, shared_from_this(),
                   [](edit_profile_viewmodel& self, http_status status, kelvo_session::user_profile fetched) {
                     self.show_profile(status, std::move(fetched));
                   }));
}

void edit_profile_viewmodel::fill_inputs() {
  form->set_value(name_id, profile.name);
  form->set_value(address_id, profile.address);
  form->set_value(phone_id, profile.phone);
  form->set_value(company_id, profile.company);
}

// A failed fetch leaves profile and inputs as they were. Both outcomes clear the loading text and
// enable the form, so editing can go on from the older values.
void edit_profile_viewmodel::show_profile(http_status status, kelvo_session::user_profile fetched) {
  if (status != http_status::success) {
    form->set_error(-1, account_failure_text(status, "Error fetching your Kelvo profile"));
  } else {
    profile = std::move(fetched);
    fill_inputs();
  }
  form->set_value(loading_id, "");
  form->set_enabled(-1, true);
}

void edit_profile_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  form->set_error(id, "");
  // Ids other than the two buttons, such as those of the inputs, need no more than the clearing of
  // their error above.
  if (id == save_id) {
    save();
  } else if (id == cancel_id) {
    form->close();
  }
}

// Disabling the form first prevents a second save while one is running. Email, forum name and
// registration date are not sent, as this screen does not edit them.
void edit_profile_viewmodel::save() {
  form->set_enabled(-1, false);
  profile.name = form->get_value(name_id);
  profile.address = form->get_value(address_id);
  profile.phone = form->get_value(phone_id);
  profile.company = form->get_value(company_id);
  subject->post_edit_profile(profile.name, profile.address, profile.phone, profile.company,
                             screen_reply(ui, shared_from_this(), [](edit_profile_viewmodel& self, http_status status) {
                               self.saved(status);
                             }));
}

void edit_profile_viewmodel::saved(http_status status) {
  if (status == http_status::success) {
    // Closing is enough to refresh the profile screen, which fetches again when a sub-screen's
    // dialog has closed.
    form->close();
    return;
  }
  // A missing session concerns the whole form, so its text goes to -1; other failures are shown at
  // the Save button.
  if (status == http_status::kelvo_session) {
    form->set_error(-1, not_connected_text);
  } else {
    form->set_error(save_id, "Failed to save profile");
  }
  form->set_enabled(-1, true);
}

}  // namespace ov
