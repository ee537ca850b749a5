/*
 * Declares a small form screen that keeps the form it was loaded with, so that a later action can
 * close it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/model/model.h"
#include "model/os/ui_callback.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov {

// The service in one line and the application's version.
class about_viewmodel final : public FormViewmodel, public std::enable_shared_from_this<about_viewmodel> {
 public:
  about_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

 private:
  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  // Not owned: the model must outlive this screen, which logs through it on load.
  model* subject;
  // Null until a load brings a form; actions check it first.
  std::shared_ptr<GenericForm> form;
};

}  // namespace ov
