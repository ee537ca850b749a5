#pragma once

#include <cstdint>
#include <functional>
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

// The start-up screen that signs in with the remembered address and password
// without any click. `done` hears true once the explorer is about to open,
// false when the user gives up with "Login Again".
class loading_subviewmodel final : public FormViewmodel, public std::enable_shared_from_this<loading_subviewmodel> {
 public:
  loading_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                       std::shared_ptr<View> view, std::string email, std::string password,
                       std::function<void(bool)> done);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return true; }
  bool is_top_level() const override { return false; }

  // The sign-in's answer: empty for success.
  void on_login_result(const std::string& error);
  // The root folder's first rows have arrived.
  void on_root_listing();

 private:
  enum class phase { waiting, signing_in, failed, given_up, listing };

  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  Diagnostic* diagnostic_;
  std::shared_ptr<View> view_;
  std::string email_;
  // Held only until the sign-in is posted.
  std::string password_;
  std::function<void(bool)> done_;
  std::shared_ptr<GenericForm> form_;
  std::shared_ptr<folder_subviewmodel> root_folder_;
  phase phase_ = phase::waiting;
};

}  // namespace ov
