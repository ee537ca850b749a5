#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "desktop/forms/generic_form.h"
#include "desktop/forms/screen.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"

class QGridLayout;
class QVBoxLayout;

namespace ov {

// A form shown in the main window as one entry of the view's screen stack,
// with a "< Back" row (object name "back") when there is a screen below.
class generic_formview final : public screen,
                               public generic_form,
                               public FormView,
                               public std::enable_shared_from_this<generic_formview> {
 public:
  generic_formview(screen_stack* screens, QVBoxLayout* host_layout, std::shared_ptr<FormViewmodel> viewmodel);

  // Builds the form and hands it to the viewmodel once the current event is over.
  void show() override;
  void tear_down() override;
  // Clears the widgets and lets go of the viewmodel.
  void close() override;

  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void set_title(const std::string&) override {}

  int add_footer(QGridLayout* grid, int row) override;

  // The deferred step of show: onload, then the focus on the first input.
  void attach_viewmodel() override;
  // "< Back" from a row built while the stack held `depth` screens.
  void go_back(std::size_t depth);

 protected:
  std::weak_ptr<generic_form> weak_form() override { return weak_from_this(); }

 private:
  // Clears the widgets before the stack's last entry goes, and closes this
  // screen when that entry is this one.
  void leave_top();

  screen_stack* screens_;
};

std::shared_ptr<generic_formview> make_generic_formview(screen_stack* screens, QVBoxLayout* host_layout,
                                                        std::shared_ptr<FormViewmodel> viewmodel);

}  // namespace ov
