#include "ui/settings/viewlog_viewmodel.h"

#include <string>
#include <utility>

namespace ov {

namespace {

enum : std::int32_t {
  copy_id = 1,
  log_id = 2,
};

}  // namespace

viewlog_viewmodel::viewlog_viewmodel(std::shared_ptr<UiCallback> ui_, std::int32_t ui_variant_, model* m,
                                     std::shared_ptr<View> view_)
    : ui(std::move(ui_)), ui_variant(ui_variant_), subject(m), view(std::move(view_)) {}

std::vector<form_element> viewlog_viewmodel::make_form() {
  std::vector<form_element> elements;
  elements.push_back(form_element(0).as_button(copy_id, "Copy to Clipboard").medium_text().centered());
  // The log runs to megabytes: a view that lays out only what is in sight.
  elements.push_back(form_element(1).as_text_view("").with_id(log_id));
  for (auto& e : elements) {
    if (e.text_size == form_element::unset_marker) e = std::move(e).small_text();
  }
  return align_left_by_default(std::move(elements));
}

// Writes no trace line: the log it shows stays as it was when opened.
void viewlog_viewmodel::onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form_) {
  if (!host && !form_) return;
  form = std::move(form_);
  if (host) host->set_title("Log");
  if (!form) return;
  const std::string snapshot = subject->platform.log_text();
  form->set_enabled(copy_id, true);
  form->set_value(log_id, snapshot);
}

void viewlog_viewmodel::on_action(std::int32_t id) {
  if (!form) return;
  form->set_error(id, "");
  if (id == copy_id) view->copy_to_clipboard(subject->platform.log_text());
}

}  // namespace ov
