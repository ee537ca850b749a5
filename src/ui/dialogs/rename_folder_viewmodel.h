#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/dialogs/rename_dialog.h"

namespace ov {

// Renames one sub-folder of the browser's folder, with all it holds.
class rename_folder_viewmodel final : public rename_dialog {
 public:
  rename_folder_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model, std::int32_t folder_id,
                          std::string current_name, report_function report = {});

 private:
  void post_rename(model& subject, std::int32_t id, std::string new_name, answer_function answer,
                   report_function report) override;
  std::string answer_text(std::int32_t code) const override;
};

}  // namespace ov
