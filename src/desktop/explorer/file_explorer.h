#pragma once

#include <QPersistentModelIndex>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "desktop/explorer/directory_treeview.h"
#include "desktop/explorer/explorer_icons.h"
#include "desktop/explorer/folder_view_owner.h"
#include "desktop/explorer/tree_item_key.h"
#include "desktop/explorer/upload_paths.h"
#include "desktop/forms/screen.h"
#include "ui/forms/form_view.h"
#include "ui/forms/generic_form.h"

class QAction;
class QHBoxLayout;
class QItemSelection;
class QLabel;
class QMenu;
class QMenuBar;
class QStandardItem;
class QStandardItemModel;
class QToolBar;
class QVBoxLayout;
class QWidget;

namespace ov {

class Diagnostic;
class FolderViewmodel;
class FormViewmodel;
class explorer_faces;
class folder_view;

// The screen of a signed-in user: every folder and file of the account as
// rows of one tree, one folder view per opened folder, the actions in the
// window's tool bar and menus and in the tree's context menu, kept enabled by
// the selection. Made only as a shared object; every deferred step and
// handler holds it weakly and does nothing once it is gone. The actions,
// menus and their handlers are defined in explorer_actions.cpp, the tree and
// its rows in file_explorer.cpp.
class file_explorer final : public screen,
                            public GenericForm,
                            public FormView,
                            public folder_view_owner,
                            public folder_view_root,
                            public std::enable_shared_from_this<file_explorer> {
 public:
  file_explorer(screen_stack* screens, QVBoxLayout* inner_layout, std::shared_ptr<FormViewmodel> root_form,
                std::shared_ptr<FolderViewmodel> root_folder, std::shared_ptr<FormViewmodel> user,
                std::shared_ptr<FormViewmodel> plan, std::shared_ptr<FormViewmodel> settings, QToolBar* toolbar,
                QMenuBar* menu_bar, std::shared_ptr<Diagnostic> diagnostic);
  ~file_explorer() override;

  // screen; close also serves GenericForm.
  void show() override;
  void tear_down() override;
  void close() override;

  // GenericForm: the explorer has no elements.
  std::string get_value(std::int32_t id) override;
  void set_value(std::int32_t id, const std::string& text) override;
  void set_options(std::int32_t id, const std::string& options) override;
  bool set_enabled(std::int32_t id, bool enabled) override;
  void set_error(std::int32_t id, const std::string& text) override;
  bool validate_all() override;
  void show_message(const std::string& text) override;

  // FormView: the folder viewmodels' dialogs open as modal dialogs.
  void replace_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void push_form(std::shared_ptr<FormViewmodel> viewmodel) override;
  void set_title(const std::string& title) override;

  // folder_view_owner: the "root" row for 0, else a folder row below it.
  QStandardItem* find_folder_item(std::int32_t folder_id) override;

  // folder_view_root: the tree as the person left it, across rebuilds.
  bool is_open(std::int32_t folder_id) const override;
  void open_again(QStandardItem* title) override;
  void select_rows(const QItemSelection& rows) override;
  void deselect_rows(const QItemSelection& rows) override;
  void keep_view_state(const QStandardItem* own) override;
  bool was_selected(tree_item_key key) override;

  void update_actions();
  // Where an upload or a new folder goes: the selected folder, or the root.
  std::shared_ptr<folder_view> current_folder_view();
  std::shared_ptr<folder_view> make_folder_view(QStandardItem* title, file_desc key);

  void upload_files();
  void upload_folder();
  void create_folder();
  void rename_current();
  void open_current();
  void open_item(const QModelIndex& index);
  void download_selected();
  void delete_selected();
  void save_selected();

  // The widgets and the folder views as they stand, for tests.
  directory_treeview* tree() const { return tree_; }
  QWidget* widget() const;
  QMenu* context_menu() const;
  QStandardItemModel* model() const { return model_.get(); }
  const folder_view_map& folder_views() const { return folder_views_; }

 private:
  void attach_root_folder();
  void on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected);
  void on_expanded(const QModelIndex& index);
  void on_collapsed(const QModelIndex& index);
  // Puts the scroll bars back once no folder view is adding rows.
  void restore_view_state();
  void make_root_row();
  void make_actions();
  void make_menus();
  void make_tree();
  std::shared_ptr<folder_view> folder_view_of(std::int32_t folder_id) const;
  // Handlers hold the explorer weakly.
  QAction* make_action(const char* name, const QString& text, void (file_explorer::*handler)());
  // The viewmodel of each folder that holds part of the selection, then the
  // selection goes.
  void act_on_selected_folders(std::int32_t action);
  void clear_selection();
  // What the message line said was news of the last action: it goes when
  // the person starts the next one.
  void start_action();
  // Says on the message line which of the chosen or dropped paths are not
  // uploaded and why; says nothing when all are.
  void tell_refused(const std::vector<refused_upload>& refused);

  screen_stack* screens_;
  QPointer<QVBoxLayout> inner_layout_;
  std::shared_ptr<FormViewmodel> form_viewmodel_;
  std::shared_ptr<FolderViewmodel> folder_viewmodel_;
  std::shared_ptr<FormViewmodel> user_viewmodel_;
  std::shared_ptr<FormViewmodel> settings_viewmodel_;
  QPointer<QToolBar> toolbar_;
  QPointer<QMenuBar> menu_bar_;
  std::shared_ptr<Diagnostic> diagnostic_;
  // What the folder viewmodels are given as the explorer's form faces.
  std::shared_ptr<explorer_faces> faces_;
  QStandardItem* root_item_ = nullptr;
  folder_view_map folder_views_;
  // The folders whose rows the person opened and has not closed.
  std::set<std::int32_t> open_folders_;
  // The rows highlighted when their rows were taken out, until they are
  // built again or every rebuild has ended.
  std::set<tree_item_key> kept_selection_;
  bool scroll_kept_ = false;
  int kept_vertical_ = 0;
  int kept_horizontal_ = 0;
  explorer_icons icons_;
  // The window owns these once they are placed; the explorer deletes them
  // at tear-down unless the window has already.
  QPointer<QWidget> widget_;
  QPointer<QVBoxLayout> layout_;
  QPointer<directory_treeview> tree_;
  QPointer<QHBoxLayout> row_layout_;
  QPointer<QLabel> message_;
  std::unique_ptr<QStandardItemModel> model_;

  QPointer<QAction> upload_files_;
  QPointer<QAction> upload_folder_;
  QPointer<QAction> create_folder_;
  QPointer<QAction> rename_;
  QPointer<QAction> open_;
  QPointer<QAction> download_;
  QPointer<QAction> delete_;
  QPointer<QAction> download_toolbar_;
  QPointer<QAction> delete_toolbar_;
  QPointer<QAction> save_;
  QPointer<QMenu> file_menu_;
  QPointer<QMenu> tools_menu_;
  QPointer<QAction> profile_;
  QPointer<QAction> settings_;
  QPointer<QMenu> context_menu_;
};

}  // namespace ov
