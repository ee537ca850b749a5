/*
 * Hosts one form inside a dialog window and passes navigation on to its container. Showing builds
 * the widgets and attaches the viewmodel on a later turn of the event loop; closing, replacing and
 * pushing go to the container until detach drops it.
 */
#include "desktop/forms/generic_dialog.h"

#include <utility>

#include <QVBoxLayout>

namespace ov {

generic_dialog::generic_dialog(generic_dialog_container* container, QVBoxLayout* host_layout,
                               std::shared_ptr<FormViewmodel> viewmodel)
    : generic_form(host_layout, std::move(viewmodel), false), container_(container) {}

std::shared_ptr<generic_dialog> make_generic_dialog(generic_dialog_container* container, QVBoxLayout* host_layout,
                                                    std::shared_ptr<FormViewmodel> viewmodel) {
  return std::make_shared<generic_dialog>(container, host_layout, std::move(viewmodel));
}

void generic_dialog::show() {
  if (!container_) return;
  auto self = shared_from_this();
  build_then_attach();
}

void generic_dialog::attach_viewmodel() {
  auto self = shared_from_this();
  if (auto viewmodel = viewmodel_) viewmodel->onload(self, self);
  // If onload detached this form, its focus targets are already cleared and this does nothing.
  focus_first();
}

void generic_dialog::tear_down() { clear_widgets(); }

void generic_dialog::close() {
  if (container_) container_->close();
}

void generic_dialog::replace_form(std::shared_ptr<FormViewmodel> viewmodel) {
  auto self = shared_from_this();
  if (container_) container_->replace_form(std::move(viewmodel));
}

void generic_dialog::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  auto self = shared_from_this();
  if (container_) container_->push_form(std::move(viewmodel));
}

// The container goes first, so closing, replacing and pushing do nothing from here on. The host
// layout goes after clear_widgets, which needs it to take the scroll area out.
void generic_dialog::detach() {
  container_ = nullptr;
  clear_widgets();
  host_layout_ = nullptr;
  viewmodel_.reset();
}

}  // namespace ov
