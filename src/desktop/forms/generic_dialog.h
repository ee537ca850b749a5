#pragma once

#include <memory>
#include <string>

#include "desktop/forms/generic_form.h"
#include "desktop/forms/screen.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"

class QGridLayout;
class QVBoxLayout;

namespace ov {

// The window that holds a dialog's forms.
class generic_dialog_container {
 public:
  virtual void replace_form(std::shared_ptr<FormViewmodel> viewmodel) = 0;
  virtual void push_form(std::shared_ptr<FormViewmodel> viewmodel) = 0;
  virtual void close() = 0;
  virtual ~generic_dialog_container() = default;
};

// A form shown in a dialog window: closing it closes the window, pushing
// opens a nested dialog, and the first input takes the keyboard once the
// form has loaded.
class generic_dialog final : public screen,
                             public generic_form,
                             public FormView,
                             public std::enable_shared_from_this<generic_dialog> {
 public:
  generic_dialog(generic_dialog_container* container, QVBoxLayout* host_layout,
                 std::shared_ptr<FormViewmodel> viewmodel);

  void show() override;
  void tear_down() override;
  // Closes the window.
  void close() override;

  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void set_title(const std::string&) override {}

  int add_footer(QGridLayout*, int row) override { return row; }

  void attach_viewmodel() override;

  // The window no longer shows this form (replaced, or the window is going):
  // its widgets go, its viewmodel is let go of, and every later operation
  // through the handles the viewmodel keeps changes nothing.
  void detach();

 protected:
  std::weak_ptr<generic_form> weak_form() override { return weak_from_this(); }

 private:
  generic_dialog_container* container_;
};

std::shared_ptr<generic_dialog> make_generic_dialog(generic_dialog_container* container, QVBoxLayout* host_layout,
                                                    std::shared_ptr<FormViewmodel> viewmodel);

}  // namespace ov
