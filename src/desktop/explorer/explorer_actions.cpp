/*
 * Connects menu and tool bar entries to handlers that turn the selected tree rows into calls on
 * folder viewmodels. A triggered entry first blanks the shown message, then finds the folder views
 * concerned and passes them either an action number or lists of paths. Which entries are enabled
 * follows from selection counts summed over the folder views. make_actions has to run before
 * make_menus, which puts the same action objects into the File menu. The handlers treat a missing
 * view or viewmodel as nothing to do.
 */
#include "desktop/explorer/file_explorer.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>
#include <QToolBar>

#include <string>
#include <vector>

#include "desktop/explorer/explorer_selection.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/explorer/upload_paths.h"
#include "desktop/forms/dialog.h"
#include "desktop/forms/styles.h"
#include "desktop/forms/window_placement.h"
#include "ui/browser/folder_viewmodel.h"
#include "ui/browser/left_out.h"
#include "ui/forms/form_viewmodel.h"

// The explorer's actions: the tool bar, the menus and the context menu, kept
// enabled by the selection, and what each of them does with the selected
// rows through the folder viewmodels.

namespace ov {

namespace {

// Colour arguments for tinted_icon; red goes to the delete actions alone. Their values coincide
// with two of the action numbers below, but the two sets are unrelated.
constexpr int purple = 5;
constexpr int red = 6;

// What a folder viewmodel's form face does with its selected rows.
constexpr std::int32_t download_action = 5;
constexpr std::int32_t delete_action = 6;
constexpr std::int32_t rename_action = 7;
constexpr std::int32_t create_folder_action = 8;

// The missing case shares the final return, so a value outside the enumeration also reads as "not
// found" and the function cannot end without a text.
const char* refusal_text(refused_upload::reason why) {
  switch (why) {
    case refused_upload::reason::not_regular_file:
      return "not a regular file";
    case refused_upload::reason::link:
      return "a link";
    case refused_upload::reason::folder:
      return "a folder";
    case refused_upload::reason::same_name_file:
      return "a file of that name is in this drop";
    case refused_upload::reason::same_name_folder:
      return "a folder of that name is in this drop";
    case refused_upload::reason::missing:
      break;
  }
  return "not found";
}

std::string utf8_of(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The path as the file system spells it, in its own bytes.
std::string local_path_of(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The name is the bare file name: "file-upload" becomes ":/icons/file-upload.svg".
QIcon action_icon(const char* name, int colour) {
  return tinted_icon(QStringLiteral(":/icons/") + QLatin1String(name) + ".svg", colour);
}

// A file chooser run modally over the whole program, centred over the
// explorer's window. It is a window without a parent, so that none of the
// program's style sheet reaches it and it keeps the platform's look. It is
// closed when the explorer's widget goes; the chosen paths are empty then,
// as for a cancelled dialog.
QStringList run_file_dialog(QWidget* over, QFileDialog::FileMode mode) {
  QPointer<QFileDialog> dialog = new QFileDialog(nullptr, QString(), QString(), QString());
  dialog->setFileMode(mode);
  // The desktop's own dialog cannot be driven from a test, and this one
  // looks the same everywhere.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  // Qt's own size leaves the "Size" and "Type" columns cut; the placement
  // keeps a larger one within the screen.
  dialog->resize(800, 500);
  new placement_over(dialog.data(), over);
  // Rejecting ends the exec below, so the chooser does not outlast the widget it was opened for.
  if (over) QObject::connect(over, &QObject::destroyed, dialog.data(), &QDialog::reject);
  const int result = dialog->exec();
  // exec runs an event loop of its own, in which the dialog may be deleted; the QPointer is null
  // then.
  if (!dialog) return {};
  const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  delete dialog;
  return chosen;
}

}  // namespace
// ---- actions and menus ----

QAction* file_explorer::make_action(const char* name, const QString& text, void (file_explorer::*handler)()) {
  auto* action = new QAction(text, toolbar_);
  action->setObjectName(QLatin1String(name));
  // The action holds the explorer weakly, so one that outlives it does nothing, while the lock
  // keeps the explorer alive until the handler returns, even across a modal file chooser.
  // weak_from_this is empty until a shared_ptr owns the explorer, so actions made in its
  // constructor would never do anything.
  QObject::connect(action, &QAction::triggered, action, [weak = weak_from_this(), handler] {
    const auto self = weak.lock();
    if (!self) return;
    // Before the handler, which may show a message of its own.
    self->start_action();
    ((*self).*handler)();
  });
  return action;
}

void file_explorer::make_actions() {
  upload_files_ = make_action("action_upload_files", QStringLiteral("Upload f&iles to a Kelvo folder"),
                              &file_explorer::upload_files);
  upload_files_->setIcon(action_icon("file-upload", purple));
  upload_folder_ = make_action("action_upload_folder", QStringLiteral("Upload a f&older to a Kelvo folder"),
                               &file_explorer::upload_folder);
  upload_folder_->setIcon(action_icon("folder-upload", purple));
  create_folder_ =
      make_action("action_create_folder", QStringLiteral("&Create new folder"), &file_explorer::create_folder);
  create_folder_->setIcon(action_icon("ic_create_new_folder_24px", purple));
  rename_ = make_action("action_rename", QStringLiteral("&Rename file or folder"), &file_explorer::rename_current);
  rename_->setIcon(action_icon("rename-box", purple));

  context_menu_ = new QMenu;
  context_menu_->setObjectName(QStringLiteral("context_menu"));
  open_ = make_action("action_open", QStringLiteral("&Open"), &file_explorer::open_current);
  download_ = make_action("action_download", QStringLiteral("&Download"), &file_explorer::download_selected);
  download_->setIcon(action_icon("ic_cloud_download_24px", purple));
  delete_ = make_action("action_delete", QStringLiteral("Dele&te"), &file_explorer::delete_selected);
  delete_->setIcon(action_icon("ic_delete_forever_24px", red));
  context_menu_->addAction(open_);
  context_menu_->addAction(download_);
  context_menu_->addSeparator();
  context_menu_->addAction(delete_);

  // Download and delete exist twice: a short text for the context menu, a longer one for the tool
  // bar and the File menu. Both copies run the same handler, and update_actions enables them
  // together.
  download_toolbar_ = make_action("action_download_toolbar", QStringLiteral("&Download selected files from Kelvo"),
                                  &file_explorer::download_selected);
  download_toolbar_->setIcon(action_icon("ic_cloud_download_24px", purple));
  delete_toolbar_ = make_action("action_delete_toolbar", QStringLiteral("Dele&te selected files from Kelvo"),
                                &file_explorer::delete_selected);
  delete_toolbar_->setIcon(action_icon("ic_delete_forever_24px", red));
  save_ = make_action("action_save", QStringLiteral("&Save selected files already downloaded to disk"),
                      &file_explorer::save_selected);
  save_->setIcon(action_icon("ic_save_24px", purple));

  if (toolbar_) {
    for (QAction* action : {upload_files_.data(), upload_folder_.data(), create_folder_.data(), rename_.data(),
                            download_toolbar_.data(), delete_toolbar_.data(), save_.data()}) {
      toolbar_->addAction(action);
    }
  }
  // Disabled until update_actions runs, including the upload and create actions, which it enables
  // even when nothing is selected.
  for (QAction* action :
       {upload_files_.data(), upload_folder_.data(), create_folder_.data(), rename_.data(), open_.data(),
        download_.data(), delete_.data(), download_toolbar_.data(), delete_toolbar_.data(), save_.data()}) {
    action->setEnabled(false);
  }
}

void file_explorer::make_menus() {
  // Without a menu bar the profile and settings actions are not made either.
  if (!menu_bar_) return;
  file_menu_ = new QMenu(QStringLiteral("&File"), menu_bar_);
  file_menu_->setObjectName(QStringLiteral("menu_file"));
  // The same objects as on the tool bar, so enabling one there enables it here too.
  file_menu_->addAction(upload_folder_);
  file_menu_->addAction(upload_files_);
  file_menu_->addAction(create_folder_);
  file_menu_->addAction(rename_);
  file_menu_->addSeparator();
  file_menu_->addAction(download_toolbar_);
  file_menu_->addAction(delete_toolbar_);
  file_menu_->addAction(save_);
  menu_bar_->addMenu(file_menu_);

  tools_menu_ = new QMenu(QStringLiteral("&Tools"), menu_bar_);
  tools_menu_->setObjectName(QStringLiteral("menu_tools"));
  profile_ = tools_menu_->addAction(QStringLiteral("My &Profile"));
  profile_->setObjectName(QStringLiteral("action_profile"));
  settings_ = tools_menu_->addAction(QStringLiteral("My &Settings"));
  settings_->setObjectName(QStringLiteral("action_settings"));
  // Profile and settings do not depend on the selection, so update_actions leaves them enabled.
  // They open a dialog rather than run a member handler, and repeat make_action's weak lock and
  // message reset for themselves.
  QObject::connect(profile_, &QAction::triggered, profile_, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->start_action();
    open_dialog(self->user_viewmodel_, self->form_viewmodel_, self->widget_);
  });
  QObject::connect(settings_, &QAction::triggered, settings_, [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->start_action();
    open_dialog(self->settings_viewmodel_, self->form_viewmodel_, self->widget_);
  });
  menu_bar_->addMenu(tools_menu_);
}

void file_explorer::update_actions() {
  std::int32_t files = 0;
  std::int32_t folders = 0;
  for (const auto& entry : folder_views_) {
    if (const auto& viewmodel = entry.second->folder_viewmodel()) {
      files += viewmodel->selected_file_count();
      folders += viewmodel->selected_folder_count();
    }
  }
  const std::int32_t rows = files + folders;
  // Uploading and creating need one clear destination: no selection, or a single folder. One
  // selected file gives rows 1 and folders 0, and a folder with a file gives rows 2, so both turn
  // these actions off.
  const bool into_folder = rows == 0 || (rows == 1 && folders == 1);
  const auto enable = [](const QPointer<QAction>& action, bool on) {
    if (action) action->setEnabled(on);
  };
  enable(upload_files_, into_folder);
  enable(upload_folder_, into_folder);
  enable(create_folder_, into_folder);
  enable(rename_, rows == 1);
  // A single selected folder can be renamed, downloaded or deleted, but only a file can be opened.
  enable(open_, rows == 1 && files == 1);
  for (const QPointer<QAction>& action : {download_, delete_, download_toolbar_, delete_toolbar_, save_}) {
    enable(action, rows >= 1);
  }
}

void file_explorer::clear_selection() {
  if (tree_) tree_->clearSelection();
}

void file_explorer::start_action() { show_message(""); }

void file_explorer::tell_refused(const std::vector<refused_upload>& refused) {
  std::vector<left_out_file> left_out;
  for (const refused_upload& entry : refused) {
    // Keeps what follows the last slash: in "/tmp/a.txt" it is at 4, so the name starts at 5.
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    left_out.push_back({entry.path.substr(entry.path.rfind('/') + 1), refusal_text(entry.why)});
  }
  const std::string text = left_out_sentence("Not uploaded", left_out);
  if (!text.empty()) show_message(text);
}

// ---- handlers ----

void file_explorer::upload_files() {
  // Taken before the chooser opens, so the destination is the folder that was current when the
  // action started.
  const auto target = current_folder_view();
  if (!target) return;
  const QStringList chosen = run_file_dialog(widget_, QFileDialog::ExistingFiles);
  // The viewmodel is looked up after the chooser, since it may have gone while the dialog's event
  // loop ran.
  if (chosen.isEmpty() || !target->folder_viewmodel()) return;
  std::vector<std::string> picked;
  for (const QString& path : chosen) picked.push_back(local_path_of(path));
  // The same checks as a dropped file's: a link, a pipe or a device is not
  // uploaded, whatever the dialog let through, and the person is told.
  chosen_files checked = chosen_upload_files(picked);
  tell_refused(checked.refused);
  std::vector<std::string> paths = std::move(checked.files);
  if (paths.empty()) return;
  // Names and paths run in parallel: entry i of one belongs to entry i of the other, so the names
  // are built from the checked paths, not from the picked ones.
  std::vector<std::string> names;
  for (const std::string& path : paths) names.push_back(path.substr(path.rfind('/') + 1));
  target->folder_viewmodel()->upload_files(std::move(names), std::move(paths), {});
}

void file_explorer::upload_folder() {
  const auto target = current_folder_view();
  if (!target) return;
  const QStringList chosen = run_file_dialog(widget_, QFileDialog::Directory);
  if (chosen.size() != 1) return;
  upload_tree_lists lists = folder_upload_lists(local_path_of(chosen.front()));
  // Stricter than a drop, which also goes on with files alone: without a folder in the lists
  // nothing is uploaded.
  if (lists.folders.empty()) return;
  target->upload_tree(lists.root, std::move(lists.files), std::move(lists.folders));
}

void file_explorer::create_folder() {
  const auto target = current_folder_view();
  if (target && target->form_viewmodel()) target->form_viewmodel()->on_action(create_folder_action);
}

void file_explorer::rename_current() {
  // The current index outlives a cleared selection, so without this check a row no longer selected
  // could be renamed.
  if (!tree_ || !tree_->selectionModel()->hasSelection()) return;
  const QModelIndex current = tree_->currentIndex();
  QStandardItem* item = current.isValid() ? model_->itemFromIndex(current.sibling(current.row(), 0)) : nullptr;
  if (!has_item_key(item)) return;
  const file_desc key = item_key(item);
  // A file is renamed through the folder that holds it, a folder through its parent. File 7 in
  // folder 3 gives 3; folder 3, whose file_id is -1, gives 1 when it lies under folder 1, and 0
  // when its row is at the top level. A parent row without a key gives -1.
  std::int32_t holder = key.folder_id;
  if (key.file_id == -1) {
    QStandardItem* parent = item->parent();
    holder = parent ? (has_item_key(parent) ? item_key(parent).folder_id : -1) : 0;
  }
  const auto view = folder_view_of(holder);
  if (view && view->form_viewmodel()) view->form_viewmodel()->on_action(rename_action);
}

void file_explorer::open_current() {
  if (!tree_ || !tree_->selectionModel()->hasSelection()) return;
  const QModelIndex current = tree_->currentIndex();
  if (current.isValid()) open_item(current);
}

void file_explorer::open_item(const QModelIndex& index) {
  if (!index.isValid() || !is_file_row(index)) return;
  const file_desc key = item_key(index);
  const auto view = folder_view_of(key.folder_id);
  if (!view) return;
  // open_file takes a position in this list, not a file id. With the ids 4, 9 and 12, file 9 is at
  // position 1; a file not in the list leaves -1.
  const std::vector<file_row>& rows = view->file_rows();
  std::int32_t position = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == key.file_id) {
      position = static_cast<std::int32_t>(i);
      break;
    }
  }
  // The position is tested first, as -1 must not index the rows. A file that is not cached, or not
  // listed, is sent to download instead.
  if (position >= 0 && rows[position].state == FileState::cached) {
    if (view->folder_viewmodel()) view->folder_viewmodel()->open_file(position);
  } else if (view->form_viewmodel()) {
    view->form_viewmodel()->on_action(download_action);
  }
  // Last, because the download action works on the rows still selected.
  clear_selection();
}

void file_explorer::download_selected() { act_on_selected_folders(download_action); }

void file_explorer::delete_selected() { act_on_selected_folders(delete_action); }

// Each folder with selected rows gets the action once and applies it to its own rows. The ids are
// collected before the loop, and the selection is cleared only after it, since the viewmodels act
// on what is selected.
void file_explorer::act_on_selected_folders(std::int32_t action) {
  if (!tree_) return;
  for (const std::int32_t folder_id : selected_folder_ids(*model_, *tree_)) {
    const auto view = folder_view_of(folder_id);
    if (view && view->form_viewmodel()) view->form_viewmodel()->on_action(action);
  }
  clear_selection();
}

void file_explorer::save_selected() {
  if (!tree_) return;
  // Collected before the chooser opens, so a selection changed meanwhile does not alter what is
  // saved.
  selection_ids ids = selected_ids(*model_, *tree_);
  if (ids.file_ids.empty() && ids.folder_ids.empty()) return;
  const QStringList chosen = run_file_dialog(widget_, QFileDialog::Directory);
  if (chosen.isEmpty() || !folder_viewmodel_) return;
  // One request covers all folders and files, through the explorer's own viewmodel rather than one
  // call for each folder; the selection is kept.
  folder_viewmodel_->download_to(utf8_of(chosen.front()), std::move(ids.folder_ids), std::move(ids.file_ids));
}

}  // namespace ov
