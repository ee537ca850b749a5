/*
 * Supplies the file-specific half of the rename dialog: its texts, the model command and the
 * wording of failures. The base class checks the name and calls post_rename; the model's
 * file_rename_result travels back as a plain integer, which answer_text turns into words.
 */
#include "ui/dialogs/rename_file_subviewmodel.h"

#include <utility>

#include "model/model/model.h"

namespace ov {

rename_file_subviewmodel::rename_file_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant,
                                                   model* model, std::int32_t file_id, std::string current_name,
                                                   report_function report)
    : rename_dialog(std::move(ui), ui_variant, model, file_id, std::move(current_name),
                    {"Change the name of the file and tap the Rename button. Changing the file extension may "
                     "prevent previewing the file.",
                     "File Name", "Rename File", "src/ui/dialogs/rename_file_subviewmodel"},
                    std::move(report)) {}

void rename_file_subviewmodel::post_rename(model& subject, std::int32_t id, std::string new_name,
                                           answer_function answer, report_function report) {
  // The base reads code 0 as done, so the enum's success value must be 0 for the dialog to close.
  subject.post_rename_file(
      id, std::move(new_name),
      [answer = std::move(answer)](file_rename_result result) { answer(static_cast<std::int32_t>(result)); },
      std::move(report));
}

std::string rename_file_subviewmodel::answer_text(std::int32_t code) const {
  // Asked about non-zero codes, as the base closes on 0 by itself.
  return code == static_cast<std::int32_t>(file_rename_result::exists) ? "File exists" : "Failed to rename file";
}

}  // namespace ov
