#pragma once

#include <memory>
#include <string>

#include "services/platform/file_types.h"

namespace ov {

class FolderView;
class PreViewmodel;

// Shows a cached file on the folder's view by its kind: images, texts and
// videos each have their own viewer; other kinds are not shown. Answers
// whether the file was shown.
bool show_by_kind(FolderView& view, FileType kind, std::shared_ptr<PreViewmodel> owner, const std::string& title,
                  const std::string& local_path);

}  // namespace ov
