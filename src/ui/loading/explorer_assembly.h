#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ov {

class Diagnostic;
class GenericForm;
class UiCallback;
class View;
class folder_subviewmodel;
class model;

// What a signed-in screen hands on to the explorer.
struct explorer_parts {
  std::shared_ptr<UiCallback> ui;
  std::int32_t ui_variant = 0;
  model* m = nullptr;
  Diagnostic* diagnostic = nullptr;
  std::shared_ptr<View> view;
};

// The root folder's viewmodel, which has asked for its rows; `listed` runs
// on the UI thread once they are there.
std::shared_ptr<folder_subviewmodel> list_root_folder(const explorer_parts& parts, std::function<void()> listed);

// Makes the profile, store, plan and settings screens, has the view show the
// explorer on the root folder, then closes the signed-in screen's form, whose
// widgets the view's dropping of its screens leaves in the window.
void assemble_explorer(const explorer_parts& parts, const std::shared_ptr<folder_subviewmodel>& root_folder,
                       const std::shared_ptr<GenericForm>& form);

}  // namespace ov
