/*
 * Declares the rename dialog for a single file, which fills in the base's two hooks: the model
 * command and the failure text.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/dialogs/rename_dialog.h"

namespace ov {

// Renames one file of the browser's folder.
class rename_file_subviewmodel final : public rename_dialog {
 public:
  // A report left out is an empty std::function, handed on to the model as it is.
  rename_file_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model, std::int32_t file_id,
                           std::string current_name, report_function report = {});

 private:
  void post_rename(model& subject, std::int32_t id, std::string new_name, answer_function answer,
                   report_function report) override;
  std::string answer_text(std::int32_t code) const override;
};

}  // namespace ov
