/*
 * Supplies the about screen's two texts and its cancel button, and closes the form when that
 * button is pressed. The form arrives with the load, and actions before that are ignored.
 */
#include "ui/settings/about_viewmodel.h"

#include <string>
#include <utility>

#include "ui/settings/app_settings.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/ui/settings/about_viewmodel";
constexpr std::int32_t cancel_id = 1;

}  // namespace

about_viewmodel::about_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_, model* m)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m) {}

std::vector<form_element> about_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0)
                         .as_text("Kelvo offers the best free cloud file, photo, video and more storage.")
                         .with_min_width(-500));
  // One operand must be a std::string, as two character pointers cannot be joined with a plus.
  elements.push_back(form_element(1).as_text(std::string("Version ") + app_version).with_min_width(-400));
  elements.push_back(form_element(2).as_button(cancel_id, "Cancel").optional().with_min_width(-300));
  return align_center_by_default(medium_text_by_default(std::move(elements)));
}

void about_viewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form_) {
  subject->log(__LINE__, log_source, "onload");
  // With neither part given, the form from an earlier load is kept.
  if (!host && !form_) return;
  form = std::move(form_);
  if (host) host->set_title("About");
}

void about_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  // Clears the error shown for this element before the action is carried out.
  form->set_error(id, "");
  if (id == cancel_id) form->close();
}

}  // namespace ov
