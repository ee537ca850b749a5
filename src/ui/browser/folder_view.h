#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/browser/folder_rows.h"

namespace ov {

class FolderViewmodel;
class FormViewmodel;
class PreViewmodel;

// The rows of one folder as a view draws them. Every index is a position
// among the folder rows or among the file rows, as the viewmodel counts
// them. Called on the UI thread only.
class FolderView {
 public:
  virtual ~FolderView() = default;
  virtual void push_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel> form) = 0;
  // owner: the object on whose behalf the file is shown, or empty.
  virtual void open_image(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                          const std::string& local_path) = 0;
  virtual void open_video(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                          const std::string& local_path) = 0;
  virtual void open_text(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                         const std::string& local_path) = 0;
  virtual void reserved() {}
  virtual void set_contents(const std::vector<folder_row>& folders, const std::vector<file_row>& files) = 0;
  // Pairs of (file index, state).
  virtual void update_file_states(const std::vector<std::pair<std::int32_t, FileState>>& states) = 0;
  virtual void remove_file(std::int32_t index) = 0;
  virtual void remove_folder(std::int32_t index) = 0;
  virtual void set_file_text(std::int32_t index, const std::string& text) = 0;
  virtual void deselect(const std::vector<std::int32_t>& folder_indexes,
                        const std::vector<std::int32_t>& file_indexes) = 0;
  virtual void replace_file(std::int32_t index, const file_row& row) = 0;
  virtual void replace_folder(std::int32_t index, const folder_row& row) = 0;
  virtual void select_all() = 0;
  virtual void set_file_selected(std::int32_t index, bool selected) = 0;
  virtual void set_folder_selected(std::int32_t index, bool selected) = 0;
  virtual void insert_file(std::int32_t index, const file_row& row) = 0;
  virtual void insert_folder(std::int32_t index, const folder_row& row) = 0;
  // Whether the listing of the whole account after sign-in is under way
  // while this folder has no rows yet, so that it does not look empty; a
  // view may ignore it.
  virtual void show_listing(bool under_way) {}
  // The sign-in's listing failed and nothing of the account can be shown:
  // the folder, while it has no rows, says so in `text` rather than look
  // empty; a view may ignore it.
  virtual void show_listing_failed(const std::string& text) {}
};

}  // namespace ov
