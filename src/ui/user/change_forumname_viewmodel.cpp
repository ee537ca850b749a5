/*
 * Shows the user's current forum name and lets them change it. onload fetches the profile at once,
 * and a successful change fetches it again, so the name on display comes from the service and not
 * from the input. Both requests answer through screen_reply, into show_forum_name and changed.
 * These use the form without a null check, which holds because requests start only once a form is
 * stored and onload never replaces it with null.
 */
#include "ui/user/change_forumname_viewmodel.h"

#include <utility>

#include "ui/user/screen_reply.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/user/change_forumname_viewmodel";

// The progress, current and status ids name text elements that make_form leaves empty and the
// handlers fill. Progress belongs to a change and status to a fetch, so the two do not overwrite
// each other's messages.
enum : std::int32_t {
  name_id = 1,
  change_id = 2,
  cancel_id = 3,
  progress_id = 4,
  current_id = 5,
  status_id = 6,
};

}  // namespace

change_forumname_viewmodel::change_forumname_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_,
                                                       model* m)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m) {}

std::vector<form_element> change_forumname_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0).as_text("").with_id(progress_id).grey_text());
  elements.push_back(form_element(1).as_text("").with_id(status_id).grey_text());
  elements.push_back(form_element(2).as_text("").with_id(current_id).purple_text());
  elements.push_back(form_element(3).as_input(name_id, "Forum Name").with_min_width(-300));
  elements.push_back(form_element(4).as_button(change_id, "Change").with_min_width(-300));
  elements.push_back(form_element(5).as_button(cancel_id, "Cancel").optional().with_min_width(-300));
  return align_left_by_default(medium_text_by_default(std::move(elements)));
}

void change_forumname_viewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form_) {
  subject->log(__LINE__, log_source, "onload");
  if (!host && !form_) return;
  // Keeps the earlier form when only a host is passed; the fetch below then runs again on that
  // form.
  if (form_) form = std::move(form_);
  if (host) host->set_title("Forum Name");
  if (form) fetch_forum_name();
}

void change_forumname_viewmodel::fetch_forum_name() {
  form->set_value(status_id, "Fetching forum name...");
  subject->post_get_profile(
      screen_reply(ui, shared_from_this(),
                   [](change_forumname_viewmodel& self, http_status status,
                      const kelvo_session::user_profile& fetched) { self.show_forum_name(status, fetched); }));
}

// Ends with exactly one of three results: an error, a note that there is no name, or the name with
// the status text cleared. The first two leave current_id untouched, so a name shown earlier stays
// visible after a failed refresh.
void change_forumname_viewmodel::show_forum_name(http_status status, const kelvo_session::user_profile& fetched) {
  if (status != http_status::success) {
    form->set_error(-1, account_failure_text(status, "Error fetching your Kelvo profile"));
    form->set_value(status_id, "Failed to fetch forum name");
  } else if (fetched.forum_username.empty()) {
    form->set_value(status_id, "You do not currently have a forum name");
  } else {
    form->set_value(current_id, fetched.forum_username);
    form->set_value(status_id, "");
  }
}

void change_forumname_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  form->set_error(id, "");
  if (id == change_id) {
    change();
  } else if (id == cancel_id) {
    form->close();
  }
}

void change_forumname_viewmodel::change() {
  form->set_value(progress_id, "Changing Forum Name...");
  // Blocks a second change while this one runs. Cancel stays enabled, so the user can still close
  // the form.
  form->set_enabled(change_id, false);
  subject->post_change_forumname(
      form->get_value(name_id),
      screen_reply(ui, shared_from_this(),
                   [](change_forumname_viewmodel& self, http_status status) { self.changed(status); }));
}

void change_forumname_viewmodel::changed(http_status status) {
  // The button and progress text are restored before the status is examined, so that a failure
  // leaves the form ready for another try.
  form->set_enabled(change_id, true);
  form->set_value(progress_id, "");
  if (status == http_status::success) {
    fetch_forum_name();
  } else {
    form->set_error(-1, account_failure_text(status, "Failed to change forum name"));
  }
}

}  // namespace ov
