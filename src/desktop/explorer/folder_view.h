#pragma once

#include <QPersistentModelIndex>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/explorer/folder_view_owner.h"
#include "desktop/explorer/row_icons.h"
#include "ui/browser/folder_view.h"

class QStandardItem;
class QStandardItemModel;

namespace ov {

class FolderViewmodel;
class FormViewmodel;

// The rows of one opened folder in the explorer's tree. Its folder
// viewmodel hands it the folder's rows and every later change; it keeps
// them as records and mirrors them as child rows of the folder's own row:
// first the folders, then the files, so file i is child row (folders + i).
// When the folder's row is not in the tree (its parent was rebuilt, or the
// explorer is gone), only the records change; the next rebuild shows them.
// A large folder's rows are built in slices from the event loop, so that
// the window stays responsive meanwhile; the rows built so far always stand
// for the first records, in order. Rebuilt rows come back as the person saw
// them: open where they were open, highlighted where selected.
class folder_view final : public FolderView,
                          public folder_view_owner,
                          public std::enable_shared_from_this<folder_view> {
 public:
  folder_view(std::weak_ptr<folder_view_root> root, std::weak_ptr<folder_view_owner> owner, std::int32_t folder_id,
              std::shared_ptr<FolderViewmodel> folder_viewmodel, std::shared_ptr<FormViewmodel> form_viewmodel,
              QStandardItemModel* model, row_icons icons);

  // The root folder's view, whose row the explorer finds.
  static std::shared_ptr<folder_view> make_root(const std::shared_ptr<folder_view_root>& root,
                                                const std::shared_ptr<folder_view_owner>& explorer,
                                                std::shared_ptr<FolderViewmodel> folder_viewmodel,
                                                std::shared_ptr<FormViewmodel> form_viewmodel,
                                                QStandardItemModel* model, row_icons icons);
  // A sub-folder's view, whose row its parent folder's view finds.
  static std::shared_ptr<folder_view> make_child(const std::shared_ptr<folder_view_root>& root,
                                                 const std::shared_ptr<folder_view>& parent, std::int32_t folder_id,
                                                 std::shared_ptr<FolderViewmodel> folder_viewmodel,
                                                 std::shared_ptr<FormViewmodel> form_viewmodel);

  // FolderView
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
  void show_listing(bool under_way) override;
  void show_listing_failed(const std::string& text) override;

  // folder_view_owner: among this folder's own sub-folder rows.
  QStandardItem* find_folder_item(std::int32_t folder_id) override;

  // The title item of this folder's row, or none.
  QStandardItem* own_item() const;
  // Replaces every child row of the folder's row by rows from the records:
  // at once for a small folder, else the first slice now and the rest from
  // the event loop.
  void rebuild();
  // A rebuild is still adding rows.
  bool building() const { return building_; }
  void upload_tree(const std::string& root, std::vector<std::string> files, std::vector<std::string> folders);
  void forward_selection(bool value, const std::vector<std::int32_t>& folder_ids,
                         const std::vector<std::int32_t>& file_ids);
  // The explorer's tear-down: the records go and both viewmodel faces are
  // let go of.
  void release();

  std::int32_t folder_id() const { return folder_id_; }
  const std::shared_ptr<FolderViewmodel>& folder_viewmodel() const { return folder_viewmodel_; }
  const std::shared_ptr<FormViewmodel>& form_viewmodel() const { return form_viewmodel_; }
  const std::vector<folder_row>& folder_rows() const { return folder_rows_; }
  const std::vector<file_row>& file_rows() const { return file_rows_; }

 private:
  // How many of the own item's children stand for the first records, in
  // order: all of them once built, those built so far during a rebuild, and
  // -1 for a row that shows its placeholder or is out of step, which is
  // left for the next rebuild.
  int mirrored_rows(const QStandardItem* own) const;
  void build_rows(QStandardItem* own);
  // Gives the rows first..end, just built, their highlight and opens the
  // folders among them that the tree showed open.
  void restore_rows(QStandardItem* own, int first, int end);
  QList<QStandardItem*> make_folder_row(const folder_row& row) const;
  QList<QStandardItem*> make_file_row(const file_row& row, std::int32_t index) const;
  void paint_file_row(QStandardItem* title, QStandardItem* description, const file_row& row, std::int32_t index) const;
  void paint_folder_row(QStandardItem* title, QStandardItem* description, const folder_row& row) const;
  void refresh_file_row(std::int32_t index);
  // The greyed "Listing…" row stands alone under the folder's row.
  bool shows_listing_row(const QStandardItem* own) const;
  QIcon file_icon(const file_row& row, std::int32_t index) const;
  void open_local_file(const std::string& local_path);

  std::weak_ptr<folder_view_root> root_;
  std::weak_ptr<folder_view_owner> owner_;
  std::int32_t folder_id_;
  std::shared_ptr<FolderViewmodel> folder_viewmodel_;
  std::shared_ptr<FormViewmodel> form_viewmodel_;
  QStandardItemModel* model_;
  row_icons icons_;
  std::vector<folder_row> folder_rows_;
  std::vector<file_row> file_rows_;
  bool building_ = false;
  // The account's listing is under way: an empty folder says so.
  bool listing_ = false;
  // Shown in place of the rows, greyed, while there are none: the
  // listing's failure.
  std::string failed_text_;
  // Moved by every rebuild, so that the slices of an earlier one stop.
  std::uint64_t build_generation_ = 0;
  // The row being built; a rebuild of the parent replaces it.
  QPersistentModelIndex build_anchor_;
};

}  // namespace ov
