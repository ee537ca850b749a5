#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/os/ui_callback.h"
#include "ui/browser/folder_view.h"
#include "ui/forms/form_viewmodel.h"

namespace ov {

class model;

// One cached file shown on its folder's view, on whose behalf the view shows
// it and which the view may offer to delete. Whoever asks for the file to be
// shown keeps the preview alive through the reply; the view keeps it longer
// only when it holds on to the owner it was given.
class preview_viewmodel final : public PreViewmodel, public std::enable_shared_from_this<preview_viewmodel> {
 public:
  preview_viewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model, std::int32_t file_id,
                    std::string file_name, std::shared_ptr<FolderView> view);

  void delete_file() override;
  // Asks the model where the cached copy is and shows it by its kind; the
  // reply runs on the UI thread after an image, text or video was shown,
  // and is released unrun when the file is of no kind that can be shown.
  void show_file(std::function<void()> reply);

 private:
  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  std::int32_t file_id_;
  std::string file_name_;
  std::shared_ptr<FolderView> view_;
};

}  // namespace ov
