#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ui/browser/folder_rows.h"
#include "ui/browser/folder_view.h"
#include "ui/browser/folder_viewmodel.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov::test {

// A folder's viewmodel in its three faces, for testing the views that draw
// folders. It holds the rows a test gives it, hands them to its view on
// set_view and show_rows, keeps a selection by id as the real one does, and
// records every call as one line ("open_folder 12", "on_action 5",
// "set_selection 1 [20] [7,8]", "open_file 2", "upload_files a.txt|b.txt",
// "upload_folder /home/u [Photos/a.jpg] [Photos]", "download_to /tmp [] [7]",
// "onload" or "onload empty", "set_view").
class fake_folder_viewmodel final : public FolderViewmodel,
                                    public FormViewmodel,
                                    public CombinedViewmodel,
                                    public std::enable_shared_from_this<fake_folder_viewmodel> {
 public:
  explicit fake_folder_viewmodel(std::int32_t folder_id) : id_(folder_id) {}

  // FolderViewmodel
  void set_view(std::shared_ptr<FolderView> view) override;
  std::int32_t folder_id() const override { return id_; }
  std::vector<std::uint8_t> thumbnail(std::int32_t file_position) override;
  bool is_selected(std::int32_t kind, std::int32_t position) const override;
  void activate(std::int32_t kind, std::int32_t position, std::int32_t mode) override;
  void upload_file(const std::string& name, const std::string& local_path,
                   std::vector<std::uint8_t> thumbnail) override;
  void upload_files(std::vector<std::string> names, std::vector<std::string> local_paths,
                    std::vector<std::vector<std::uint8_t>> thumbnails) override;
  std::shared_ptr<CombinedViewmodel> open_folder(std::int32_t folder_id) override;
  void set_selection(bool value, const std::vector<std::int32_t>& folder_ids,
                     const std::vector<std::int32_t>& file_ids) override;
  std::int32_t selected_file_count() const override;
  std::int32_t selected_folder_count() const override;
  void open_file(std::int32_t file_position) override;
  void upload_folder(const std::string& root, std::vector<std::string> files,
                     std::vector<std::string> directories) override;
  void download_to(const std::string& local_directory, std::vector<std::int32_t> folder_ids,
                   std::vector<std::int32_t> file_ids) override;

  // FormViewmodel: 5 and 6 clear the selection as a download or delete does.
  void on_action(std::int32_t id) override;
  std::vector<form_element> make_form() override { return {}; }
  void onload(std::shared_ptr<FormView> view, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override { return false; }
  bool is_top_level() const override { return false; }

  // CombinedViewmodel
  std::shared_ptr<FormViewmodel> as_form_viewmodel() override { return shared_from_this(); }
  std::shared_ptr<FolderViewmodel> as_folder_viewmodel() override { return shared_from_this(); }

  // Hands the rows to the view (when there is one), as a listing does.
  void show_rows();
  // The calls recorded so far that start with the prefix.
  std::vector<std::string> calls_starting(const std::string& prefix) const;

  std::vector<folder_row> folders;
  std::vector<file_row> files;
  // PNG bytes by file position.
  std::map<std::int32_t, std::vector<std::uint8_t>> thumbnails;
  // The viewmodels open_folder hands out, by folder id: a test may put one
  // there beforehand; otherwise an empty one is made.
  std::map<std::int32_t, std::shared_ptr<fake_folder_viewmodel>> children;
  std::set<std::int32_t> selected_files;
  std::set<std::int32_t> selected_folders;
  std::vector<std::string> calls;
  std::shared_ptr<FolderView> view;
  std::shared_ptr<FormView> form_view;
  std::shared_ptr<GenericForm> form;

 private:
  std::int32_t id_;
};

}  // namespace ov::test
