/*
 * Fits the shared rename dialog to a sub-folder, with a text that warns of the time the move may
 * take. The base checks the new name, then post_rename hands it to the model together with the two
 * replies. The answer closes the dialog or is worded by answer_text, while the report passes
 * through untouched.
 */
#include "ui/dialogs/rename_folder_viewmodel.h"

#include <utility>

#include "model/model/model.h"

namespace ov {

rename_folder_viewmodel::rename_folder_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model,
                                                 std::int32_t folder_id, std::string current_name,
                                                 report_function report)
    : rename_dialog(std::move(ui), ui_variant, model, folder_id, std::move(current_name),
                    {"Change the name of the folder and tap the Rename button. Renaming a folder may take some "
                     "time as all the files in the folder need to be moved to the new folder.",
                     "Folder Name", "Rename Folder", "src/ui/dialogs/rename_folder_viewmodel"},
                    std::move(report)) {}

void rename_folder_viewmodel::post_rename(model& subject, std::int32_t id, std::string new_name, answer_function answer,
                                          report_function report) {
  // The base compares the code with 0, so folder_rename_result must keep its success value at 0
  // for the dialog to close.
  subject.post_rename_folder(
      id, std::move(new_name),
      [answer = std::move(answer)](folder_rename_result result) { answer(static_cast<std::int32_t>(result)); },
      std::move(report));
}

std::string rename_folder_viewmodel::answer_text(std::int32_t code) const {
  return code == static_cast<std::int32_t>(folder_rename_result::no_files) ? "No eligible files found to rename"
                                                                           : "Failed to rename folder";
}

}  // namespace ov
