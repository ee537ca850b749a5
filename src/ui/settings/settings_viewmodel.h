#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/model/model.h"
#include "model/os/diagnostic.h"
#include "model/os/ui_callback.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"
#include "ui/view/view.h"

namespace ov {

// Cancels every running network operation, switches logging, and opens the
// log and about screens. Built once per sign-in and kept by the explorer.
// Logging is switched straight on the model's platform adapter, at once,
// and stored as the setting for the next start.
class settings_viewmodel final : public FormViewmodel, public std::enable_shared_from_this<settings_viewmodel> {
 public:
  // The model outlives the screen; the diagnostic interface is not used.
  settings_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                     std::shared_ptr<View> view);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return true; }

  // What "Cancel All" reports for this many cancelled tasks.
  static std::string cancelled_text(unsigned long long count);

 private:
  void cancel_all();
  void switch_logging();

  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  model* subject;
  Diagnostic* diagnostic;
  std::shared_ptr<View> view;
  std::shared_ptr<GenericForm> form;
  std::shared_ptr<FormView> host;
};

}  // namespace ov
