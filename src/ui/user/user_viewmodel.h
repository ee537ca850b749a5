#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/model/model.h"
#include "model/os/diagnostic.h"
#include "model/os/ui_callback.h"
#include "services/kelvo/kelvo_session.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"
#include "ui/view/view.h"

namespace ov {

// The signed-in account's profile, the way to its three sub-screens, and
// sign-out. Built once per sign-in and kept by the explorer, which shows it
// in a dialog; the profile is fetched again each time it is shown and each
// time a sub-screen has closed.
class user_viewmodel final : public FormViewmodel, public std::enable_shared_from_this<user_viewmodel> {
 public:
  // The model outlives the screen; the diagnostic interface is not used.
  user_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m, Diagnostic* diagnostic,
                 std::shared_ptr<View> view);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return true; }

 private:
  void fetch_profile();
  void show_profile(http_status status, kelvo_session::user_profile fetched);
  void sign_out();
  void signed_out();

  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  model* subject;
  Diagnostic* diagnostic;
  std::shared_ptr<View> view;
  std::shared_ptr<GenericForm> form;
  std::shared_ptr<FormView> host;
  kelvo_session::user_profile profile;
  // Once asked for, sign-out stays disabled: the account it would act on is
  // already being forgotten.
  bool signing_out = false;
};

}  // namespace ov
