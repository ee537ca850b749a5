#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/browser/folder_view.h"

namespace ov::test {

// A FolderView that records every call as one line ("set_contents 2 3",
// "insert_file 0 <id>", "set_file_text 1 42 %", "remove_folder 0",
// "open_image <title> <path> owner|no-owner" ...) and keeps the rows as a
// view would, so a test can compare them with the viewmodel's columns.
class recording_folder_view final : public FolderView {
 public:
  void push_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel> form) override;
  void open_image(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                  const std::string& local_path) override;
  void open_video(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                  const std::string& local_path) override;
  void open_text(std::shared_ptr<PreViewmodel> owner, const std::string& title, const std::string& local_path) override;
  void set_contents(const std::vector<folder_row>& folders, const std::vector<file_row>& files) override;
  void update_file_states(const std::vector<std::pair<std::int32_t, FileState>>& states) override;
  void remove_file(std::int32_t index) override;
  void remove_folder(std::int32_t index) override;
  void set_file_text(std::int32_t index, const std::string& text) override;
  void deselect(const std::vector<std::int32_t>& folder_indexes,
                const std::vector<std::int32_t>& file_indexes) override;
  void replace_file(std::int32_t index, const file_row& row) override;
  void replace_folder(std::int32_t index, const folder_row& row) override;
  void select_all() override;
  void set_file_selected(std::int32_t index, bool selected) override;
  void set_folder_selected(std::int32_t index, bool selected) override;
  void insert_file(std::int32_t index, const file_row& row) override;
  void insert_folder(std::int32_t index, const folder_row& row) override;
  void show_listing_failed(const std::string& text) override;

  std::vector<std::string> calls;
  std::vector<folder_row> folders;
  std::vector<file_row> files;
  // Owners handed to the open operations, kept as a view may keep them.
  std::vector<std::shared_ptr<PreViewmodel>> owners;
  std::vector<std::pair<std::shared_ptr<FolderViewmodel>, std::shared_ptr<FormViewmodel>>> pushed_folders;

 private:
  void opened(const char* what, std::shared_ptr<PreViewmodel> owner, const std::string& title, const std::string& path);
};

}  // namespace ov::test
