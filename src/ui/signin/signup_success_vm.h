#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/forms/form_viewmodel.h"

namespace ov {

class Diagnostic;
class FormView;
class GenericForm;
class UiCallback;
class View;
class model;

// Follows a successful registration: the activation e-mail is on its way;
// "Continue" returns to a sign-in screen with the registered address.
class signup_success_vm final : public FormViewmodel, public std::enable_shared_from_this<signup_success_vm> {
 public:
  signup_success_vm(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                    std::shared_ptr<View> view, std::string email);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

 private:
  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  Diagnostic* diagnostic_;
  std::shared_ptr<View> view_;
  std::string email_;
  std::shared_ptr<GenericForm> form_;
  std::shared_ptr<FormView> host_;
};

}  // namespace ov
