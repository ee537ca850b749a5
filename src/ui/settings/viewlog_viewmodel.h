#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/model/model.h"
#include "model/os/ui_callback.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"
#include "ui/view/view.h"

namespace ov {

// The in-memory log as it was when the screen was shown; the clipboard gets
// the log as it is at the moment of the click. The log holds secrets only
// masked, as the platform adapter traced them.
class viewlog_viewmodel final : public FormViewmodel, public std::enable_shared_from_this<viewlog_viewmodel> {
 public:
  viewlog_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, std::shared_ptr<View> view);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

 private:
  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  model* subject;
  std::shared_ptr<View> view;
  std::shared_ptr<GenericForm> form;
};

}  // namespace ov
