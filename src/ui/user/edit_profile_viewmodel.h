#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/model/model.h"
#include "model/os/ui_callback.h"
#include "services/kelvo/kelvo_session.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov {

// Edits the profile's name, address, phone and company. Starts from the
// profile the profile screen showed and takes the service's newer values
// when they arrive.
class edit_profile_viewmodel final : public FormViewmodel, public std::enable_shared_from_this<edit_profile_viewmodel> {
 public:
  edit_profile_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m,
                         kelvo_session::user_profile profile);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

 private:
  void fill_inputs();
  void show_profile(http_status status, kelvo_session::user_profile fetched);
  void save();
  void saved(http_status status);

  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  model* subject;
  kelvo_session::user_profile profile;
  std::shared_ptr<GenericForm> form;
};

}  // namespace ov
