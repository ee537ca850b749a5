/*
 * Builds the settings screen, fills it from the live logging state and carries out its four
 * actions. onload keeps the host and form that the later methods work on, and on_action sends each
 * click to a cancel request, the logging switch or a new screen pushed on the host. A cancel
 * request is posted to the model and its count comes back through screen_reply, while logging is
 * switched directly in the call.
 */
#include "ui/settings/settings_viewmodel.h"

#include <utility>

#include "ui/settings/about_viewmodel.h"
#include "ui/settings/app_settings.h"
#include "ui/settings/viewlog_viewmodel.h"
#include "ui/user/screen_reply.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/settings_viewmodel";

// Each id ties an element from make_form to its case in on_action and to the form calls that read
// or change it, so ids must stay distinct within this screen.
enum : std::int32_t {
  about_id = 1,
  cancel_all_id = 2,
  logging_id = 4,
  view_log_id = 5,
};

}  // namespace

settings_viewmodel::settings_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_, model* m,
                                       Diagnostic* diagnostic_, std::shared_ptr<View> view_)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m), diagnostic(diagnostic_), view(std::move(view_)) {}

std::vector<form_element> settings_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0)
                         .as_text("Cancel downloads, uploads and delete operations currently in progress.")
                         .small_text()
                         .with_min_width(-500));
  elements.push_back(form_element(1).as_button(cancel_all_id, "Cancel All").with_min_width(-200));
  elements.push_back(form_element(2)
                         .as_text("We may ask you to help us identify issues with your app by enabling logging.")
                         .small_text()
                         .with_min_width(-500));
  elements.push_back(form_element(3).as_checkbox(logging_id, "Enable Logging"));
  elements.push_back(form_element(4).as_button(view_log_id, "View Log").with_min_width(-200));
  elements.push_back(form_element(5).as_button(about_id, "About").with_min_width(-200));
  return align_center_by_default(medium_text_by_default(std::move(elements)));
}

void settings_viewmodel::onload(std::shared_ptr<FormView> host_, std::shared_ptr<GenericForm> form_) {
  subject->log(__LINE__, log_source, "onload");
  // With both handles null the stored ones stay as they are. With just one, the other member
  // becomes null, which is why host and form are tested separately from here on.
  if (!host_ && !form_) return;
  host = std::move(host_);
  form = std::move(form_);
  if (host) host->set_title("Settings");
  if (!form) return;
  // The checkbox shows what the platform adapter reports, not the stored setting. The log button
  // follows the same flag, here and in switch_logging.
  const bool on = subject->platform.logging_enabled();
  form->set_value(logging_id, on ? "true" : "false");
  form->set_enabled(view_log_id, on);
}

void settings_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  // Clears what an earlier click on the same element left behind before the action can report
  // anew.
  form->set_error(id, "");
  switch (id) {
    case about_id:
      if (host) host->push_form(std::make_shared<about_viewmodel>(ui, ui_variant, subject));
      break;
    case cancel_all_id:
      cancel_all();
      break;
    case logging_id:
      switch_logging();
      break;
    case view_log_id:
      if (host) host->push_form(std::make_shared<viewlog_viewmodel>(ui, ui_variant, subject, view));
      break;
    default:
      break;
  }
}

std::string settings_viewmodel::cancelled_text(unsigned long long count) {
  if (count == 0) return "Not a single active task was found";
  if (count == 1) return "One task was cancelled";
  return std::to_string(count) + " tasks were cancelled";
}

void settings_viewmodel::cancel_all() {
  // shared_from_this needs the screen to be owned by a shared_ptr. The reply is copied into the
  // posted lambda, and a count of 3 arrives here as "3 tasks were cancelled".
  auto reply = screen_reply(ui, shared_from_this(), [](settings_viewmodel& self, unsigned long long count) {
    if (self.form) self.form->show_message(cancelled_text(count));
  });
  subject->post([reply](model& m) { m.cancel_all_tasks(reply); });
}

// The adapter takes its own lock. Switching on puts the saved error.log in
// front of what is logged from now on; a saved log still being read for an
// earlier switch-on is dropped when it arrives, so a quick on, off, on
// cannot bring back the log that "off" wiped.
void settings_viewmodel::switch_logging() {
  const std::string value = form->get_value(logging_id);
  // Any value other than "true" switches logging off, yet the setting stores the checkbox text
  // unchanged.
  const bool on = value == "true";
  subject->platform.set_logging_enabled(on);
  form->set_enabled(view_log_id, on);
  view->set_setting(logging_enabled_key, value);
}

}  // namespace ov
