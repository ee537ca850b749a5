#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ov {

class CombinedViewmodel;
class FolderView;
class FormViewmodel;

// One opened folder of the browser, as its view and the explorer use it.
// Kinds: 0 folder, 1 file. Positions count within their kind; positions
// outside the folder's rows are ignored.
class FolderViewmodel {
 public:
  virtual ~FolderViewmodel() = default;
  virtual void set_view(std::shared_ptr<FolderView> view) = 0;
  virtual std::int32_t folder_id() const = 0;
  // A PNG, or empty (then a thumbnail is asked of the model).
  virtual std::vector<std::uint8_t> thumbnail(std::int32_t file_position) = 0;
  virtual bool is_selected(std::int32_t kind, std::int32_t position) const = 0;
  virtual void activate(std::int32_t kind, std::int32_t position, std::int32_t mode) = 0;
  virtual void upload_file(const std::string& name, const std::string& local_path,
                           std::vector<std::uint8_t> thumbnail) = 0;
  virtual void upload_files(std::vector<std::string> names, std::vector<std::string> local_paths,
                            std::vector<std::vector<std::uint8_t>> thumbnails) = 0;
  // A child folder's viewmodel, which has already asked for its listing.
  virtual std::shared_ptr<CombinedViewmodel> open_folder(std::int32_t folder_id) = 0;
  // Ids this folder does not list are ignored; nothing reaches the view.
  virtual void set_selection(bool value, const std::vector<std::int32_t>& folder_ids,
                             const std::vector<std::int32_t>& file_ids) = 0;
  virtual std::int32_t selected_file_count() const = 0;
  virtual std::int32_t selected_folder_count() const = 0;
  virtual void open_file(std::int32_t file_position) = 0;
  // Relative paths with "/" between components; directories parents first.
  virtual void upload_folder(const std::string& root, std::vector<std::string> files,
                             std::vector<std::string> directories) = 0;
  virtual void download_to(const std::string& local_directory, std::vector<std::int32_t> folder_ids,
                           std::vector<std::int32_t> file_ids) = 0;
};

// Both faces of one folder viewmodel.
class CombinedViewmodel {
 public:
  virtual ~CombinedViewmodel() = default;
  virtual std::shared_ptr<FormViewmodel> as_form_viewmodel() = 0;
  virtual std::shared_ptr<FolderViewmodel> as_folder_viewmodel() = 0;
};

}  // namespace ov
