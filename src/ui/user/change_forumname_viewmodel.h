/*
 * A form screen for the forum name, driven by the form host through onload and on_action, with
 * separate steps for starting a request and for receiving its http_status. Instances must be owned
 * by a shared_ptr, as user_viewmodel does with make_shared, or shared_from_this cannot hand out a
 * reference.
 */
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

// Shows the account's forum name and changes it.
class change_forumname_viewmodel final : public FormViewmodel,
                                         public std::enable_shared_from_this<change_forumname_viewmodel> {
 public:
  change_forumname_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* m);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> host, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

 private:
  void fetch_forum_name();
  void show_forum_name(http_status status, const kelvo_session::user_profile& fetched);
  void change();
  void changed(http_status status);

  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant;
  // Not owned: the model must outlive this screen.
  model* subject;
  std::shared_ptr<GenericForm> form;
};

}  // namespace ov
