#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/model/file_edits.h"
#include "model/os/ui_callback.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov {

class model;

// The dialog that names a new folder inside the folder the browser shows.
// The model decides whether the name will do and answers; the dialog shows
// the answer, and closes once the folder is there.
class create_folder_viewmodel final : public FormViewmodel,
                                      public std::enable_shared_from_this<create_folder_viewmodel> {
 public:
  static constexpr std::int32_t name_field = 1;
  static constexpr std::int32_t cancel_button = 2;
  static constexpr std::int32_t create_button = 3;

  create_folder_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model,
                          std::int32_t parent_folder);

  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override;
  bool is_top_level() const override;

 private:
  void answer(folder_create_result result, const std::string& name);
  void close();

  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  std::int32_t parent_folder_;
  std::shared_ptr<GenericForm> form_;
  // Once closed, answers still under way change nothing.
  bool closed_ = false;
};

}  // namespace ov
