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
class folder_subviewmodel;
class model;

// The screen on which a user signs in by hand. On success it waits for the
// root folder's first rows, then opens the explorer in its own place.
class signin_viewmodel final : public FormViewmodel, public std::enable_shared_from_this<signin_viewmodel> {
 public:
  signin_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                   std::shared_ptr<View> view, std::string email);
  // The sign-out's form: it passes an empty address.
  signin_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                   std::shared_ptr<View> view, const char* email);

  // Shows this screen as the only one of the window.
  void show();

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return true; }

  // The sign-in's answer: empty for success.
  void on_login_result(const std::string& error);
  // The root folder's first rows have arrived.
  void on_root_listing();

 private:
  void login();

  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  Diagnostic* diagnostic_;
  std::shared_ptr<View> view_;
  std::string email_;
  std::shared_ptr<FormView> host_;
  std::shared_ptr<GenericForm> form_;
  std::shared_ptr<folder_subviewmodel> root_folder_;
  // From "Login" to its answer: a further click must send nothing, whatever
  // the form's enabled state says.
  bool signing_in_ = false;
};

}  // namespace ov
