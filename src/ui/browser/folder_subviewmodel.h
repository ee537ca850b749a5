#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/catalogue/records.h"
#include "model/model/directory_notification.h"
#include "model/os/diagnostic.h"
#include "model/os/ui_callback.h"
#include "ui/browser/folder_rows.h"
#include "ui/browser/folder_view.h"
#include "ui/browser/folder_viewmodel.h"
#include "ui/forms/form_view.h"
#include "ui/forms/form_viewmodel.h"
#include "ui/forms/generic_form.h"

namespace ov {

class model;

// One opened folder of the browser: its sub-folders and files as parallel
// columns in the order the model listed them, the selection of its rows, and
// the browser's requests turned into model commands. It draws nothing: rows
// go to its FolderView, and the model's changes of the folder come in
// through its directory_notification face, all on the UI thread.
//
// Selection is kept per row but carried by id: a listing that shifts rows
// leaves the same files and folders selected, so an action never reaches a
// row the user did not choose.
class folder_subviewmodel final : public FolderViewmodel,
                                  public FormViewmodel,
                                  public CombinedViewmodel,
                                  public directory_notification,
                                  public std::enable_shared_from_this<folder_subviewmodel> {
 public:
  // Action codes of the browser's form face.
  static constexpr std::int32_t action_clear_selection = 1;
  static constexpr std::int32_t action_select_all = 2;
  static constexpr std::int32_t action_download = 5;
  static constexpr std::int32_t action_delete = 6;
  static constexpr std::int32_t action_rename = 7;
  static constexpr std::int32_t action_create_folder = 8;

  folder_subviewmodel(std::shared_ptr<UiCallback> ui, std::int32_t ui_variant, model* model, Diagnostic* diagnostic,
                      std::int32_t folder_id);

  // Asks the model for the folder's rows and becomes the folder's listener;
  // the reply runs on the UI thread once the rows are in, and never when
  // this viewmodel has gone first.
  void request_listing(std::function<void()> reply);
  // For a child folder: pushes it on the view and lists it. Without a view,
  // nothing.
  void open_in_view(std::shared_ptr<FolderView> view, std::function<void()> reply);
  // The size or transfer text of a file row; "" outside the files.
  std::string row_text(std::int32_t position) const;

  // FolderViewmodel
  void set_view(std::shared_ptr<FolderView> view) override;
  std::int32_t folder_id() const override;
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

  // FormViewmodel
  void on_action(std::int32_t code) override;
  std::vector<form_element> make_form() override;
  void onload(std::shared_ptr<FormView> form_view, std::shared_ptr<GenericForm> form) override;
  bool is_progress_screen() const override;
  bool is_top_level() const override;

  // CombinedViewmodel
  std::shared_ptr<FormViewmodel> as_form_viewmodel() override;
  std::shared_ptr<FolderViewmodel> as_folder_viewmodel() override;

  // directory_notification
  void on_listing(const DirectoriesDetail& folders, const FilesDetail& files,
                  const std::vector<std::string>& folder_names, const std::vector<std::string>& file_names) override;
  void on_file_states(const std::vector<std::int32_t>& file_ids, const std::vector<FileState>& states) override;
  void on_file_updated(std::int32_t file_id, std::int32_t name_id, std::uint64_t size, std::int32_t percent,
                       FileState state, const std::vector<std::uint8_t>& thumbnail) override;
  void on_progress(std::int32_t file_id, std::int32_t percent) override;
  void on_file_removed(std::int32_t file_id) override;
  void on_folder_removed(std::int32_t folder_id) override;
  void on_file_renamed(std::int32_t file_id, std::int32_t name_id, const std::string& name) override;
  void on_folder_renamed(std::int32_t folder_id, std::int32_t name_id, const std::string& name) override;
  void on_file_added(std::int32_t file_id, std::int32_t name_id, std::uint64_t size, std::int32_t percent,
                     FileState state, const std::string& name, std::int32_t before_file_id) override;
  void on_folder_added(std::int32_t folder_id, std::int32_t name_id, const std::string& name,
                       std::int32_t before_folder_id) override;

 private:
  using order_table = std::vector<std::pair<std::int32_t, std::int32_t>>;

  void apply_listing(std::string listed_title, DirectoriesDetail folders, FilesDetail files,
                     std::vector<std::string> folder_names, std::vector<std::string> file_names);
  void replace_columns(DirectoriesDetail folders, FilesDetail files, std::vector<std::string> folder_names,
                       std::vector<std::string> file_names);
  void rebuild_rows();
  // The root that lists nothing yet asks once whether the account's listing
  // is still under way, and tells its view until it has ended.
  void watch_sign_in_listing();
  // The top folder only: a failed sign-in listing is told on the message
  // line, and, when nothing of the account can be shown, in the folder.
  void watch_sign_in_listing_failure();
  void show_listing_failure();
  folder_row folder_row_at(std::int32_t position) const;
  file_row file_row_at(std::int32_t position) const;
  bool has_file(std::int32_t position) const;
  bool has_folder(std::int32_t position) const;
  std::int32_t selected_count() const { return selected_file_count() + selected_folder_count(); }

  // Positions by id through the order tables, rebuilt when stale; -1 when
  // the folder does not list the id.
  std::int32_t file_position(std::int32_t file_id);
  std::int32_t folder_position(std::int32_t folder_id);

  void insert_file_at(std::int32_t position, std::int32_t file_id, std::int32_t name_id, std::uint64_t size,
                      std::int32_t percent, FileState state, const std::string& name);
  void erase_file_at(std::int32_t position);

  // Action 5 and 6: the selected ids, with both selections cleared.
  void take_selection(std::vector<std::int32_t>& folder_ids, std::vector<std::int32_t>& file_ids);
  void rename_selected();

  std::shared_ptr<UiCallback> ui_;
  std::int32_t ui_variant_;
  model* model_;
  Diagnostic* diagnostic_;
  std::int32_t folder_id_;
  bool listing_watched_ = false;
  bool listing_under_way_ = false;
  bool failure_watched_ = false;
  // The message of a failed sign-in listing, and whether nothing of the
  // account is shown; empty while none has failed.
  std::string listing_failure_;
  bool nothing_shown_ = false;
  bool failure_told_ = false;
  std::shared_ptr<FolderView> view_;
  std::shared_ptr<FormView> form_view_;
  std::shared_ptr<GenericForm> form_;
  std::string title = "Directory";
  DirectoriesDetail folders_;
  FilesDetail files_;
  std::vector<std::string> file_names_;
  std::vector<std::string> folder_names_;
  std::vector<bool> folder_selection;
  std::vector<bool> file_selection;
  order_table file_order;
  order_table folder_order;
};

}  // namespace ov
