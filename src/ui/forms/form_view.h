#pragma once

#include <memory>
#include <string>

namespace ov {

class FormViewmodel;

// The host of a form: the screen of the window or the dialog it lives in.
class FormView {
 public:
  virtual ~FormView() = default;
  virtual void replace_form(std::shared_ptr<FormViewmodel> viewmodel) = 0;
  virtual void push_form(std::shared_ptr<FormViewmodel> viewmodel) = 0;
  virtual void set_title(const std::string& title) = 0;
};

}  // namespace ov
