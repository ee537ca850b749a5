/*
 * Declares a registration screen that keeps its form, host and layout between calls. User events
 * enter through on_action, which starts a private request method, and each answer returns through
 * the matching public result method. Instances must be held by a shared_ptr, because the requests
 * call shared_from_this.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/kelvo/http_status.h"
#include "ui/forms/form_viewmodel.h"

namespace ov {

class Diagnostic;
class FormView;
class GenericForm;
class UiCallback;
class View;
class model;

// The registration screen, opened on top of the sign-in screen. Nothing is
// disabled while a request runs: each answer is shown when it arrives.
class signup_subviewmodel final : public FormViewmodel, public std::enable_shared_from_this<signup_subviewmodel> {
 public:
  signup_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                      std::shared_ptr<FormView> signin_host, std::shared_ptr<View> view);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

  // Reached from the reply lambdas in check_availability and register_account.
  void on_availability_result(const std::string& text);
  void on_registration_result(http_status status, const std::string& text, const std::string& email);

 private:
  void check_availability();
  void register_account();

  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  Diagnostic* diagnostic_;
  std::shared_ptr<FormView> signin_host_;
  std::shared_ptr<View> view_;
  std::shared_ptr<GenericForm> form_;
  std::shared_ptr<FormView> host_;
  // The layout chosen in the constructor, used both to build the form and to validate it, so the
  // two cannot differ.
  std::vector<form_element> description_;
};

}  // namespace ov
