/*
 * Picks the viewer that fits a cached file's kind and hands it the owner, title and path.
 */
#include "ui/browser/file_opening.h"

#include <utility>

#include "ui/browser/folder_view.h"

namespace ov {

bool show_by_kind(FolderView& view, FileType kind, std::shared_ptr<PreViewmodel> owner, const std::string& title,
                  const std::string& local_path) {
  // No copy to open: the model could not make one.
  if (local_path.empty()) return false;
  switch (kind) {
    case FileType::image:
      // Just one case runs, so owner is moved once; it may be null, as when
      // folder_subviewmodel::open_file calls this.
      view.open_image(std::move(owner), title, local_path);
      return true;
    case FileType::text:
      view.open_text(std::move(owner), title, local_path);
      return true;
    case FileType::video:
      view.open_video(std::move(owner), title, local_path);
      return true;
    case FileType::other:
      break;
  }
  return false;
}

}  // namespace ov
