#include "desktop/explorer/file_explorer.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStringList>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "desktop/explorer/explorer_faces.h"
#include "desktop/explorer/explorer_selection.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/explorer/upload_paths.h"
#include "desktop/forms/dialog.h"
#include "desktop/forms/styles.h"
#include "ui/browser/folder_viewmodel.h"
#include "ui/forms/form_viewmodel.h"

namespace ov {

namespace {

constexpr int purple = 5;
constexpr int red = 6;

// What a folder viewmodel's form face does with its selected rows.
constexpr std::int32_t download_action = 5;
constexpr std::int32_t delete_action = 6;
constexpr std::int32_t rename_action = 7;
constexpr std::int32_t create_folder_action = 8;

std::string utf8_of(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The path as the file system spells it, in its own bytes.
std::string local_path_of(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QIcon action_icon(const char* name, int colour) {
  return tinted_icon(QStringLiteral(":/icons/") + QLatin1String(name) + ".svg", colour);
}

// A file dialog run modally over the explorer's widget. It is parented to
// the widget, so it is gone when the widget is; the chosen paths are empty
// then, as for a cancelled dialog.
QStringList run_file_dialog(QWidget* parent, QFileDialog::FileMode mode) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent, QString(), QString(), QString());
  dialog->setFileMode(mode);
  // The desktop's own dialog cannot be driven from a test, and this one
  // looks the same everywhere.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
  const int result = dialog->exec();
  if (!dialog) return {};
  const QStringList chosen = result == QDialog::Accepted ? dialog->selectedFiles() : QStringList();
  delete dialog;
  return chosen;
}

}  // namespace

file_explorer::file_explorer(screen_stack* screens, QVBoxLayout* inner_layout, std::shared_ptr<FormViewmodel> root_form,
                             std::shared_ptr<FolderViewmodel> root_folder, std::shared_ptr<FormViewmodel> user,
                             std::shared_ptr<FormViewmodel>, std::shared_ptr<FormViewmodel> settings, QToolBar* toolbar,
                             QMenuBar* menu_bar, std::shared_ptr<Diagnostic> diagnostic)
    : screens_(screens),
      inner_layout_(inner_layout),
      form_viewmodel_(std::move(root_form)),
      folder_viewmodel_(std::move(root_folder)),
      user_viewmodel_(std::move(user)),
      settings_viewmodel_(std::move(settings)),
      toolbar_(toolbar),
      menu_bar_(menu_bar),
      diagnostic_(std::move(diagnostic)),
      icons_(load_explorer_icons()),
      model_(std::make_unique<QStandardItemModel>()) {}

file_explorer::~file_explorer() { tear_down(); }

QWidget* file_explorer::widget() const { return widget_; }

QMenu* file_explorer::context_menu() const { return context_menu_; }

// ---- screen ----

void file_explorer::show() {
  tear_down();
  make_actions();
  make_menus();

  widget_ = new QWidget;
  widget_->setObjectName(QStringLiteral("explorer"));
  if (inner_layout_) inner_layout_->addWidget(widget_);
  layout_ = new QVBoxLayout(widget_);
  layout_->setObjectName(QStringLiteral("vboxLayout"));
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  make_tree();
  QTimer::singleShot(0, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->attach_root_folder();
  });
}

QAction* file_explorer::make_action(const char* name, const QString& text, void (file_explorer::*handler)()) {
  auto* action = new QAction(text, toolbar_);
  action->setObjectName(QLatin1String(name));
  QObject::connect(action, &QAction::triggered, action, [weak = weak_from_this(), handler] {
    if (const auto self = weak.lock()) ((*self).*handler)();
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
  for (QAction* action :
       {upload_files_.data(), upload_folder_.data(), create_folder_.data(), rename_.data(), open_.data(),
        download_.data(), delete_.data(), download_toolbar_.data(), delete_toolbar_.data(), save_.data()}) {
    action->setEnabled(false);
  }
}

void file_explorer::make_menus() {
  if (!menu_bar_) return;
  file_menu_ = new QMenu(QStringLiteral("&File"), menu_bar_);
  file_menu_->setObjectName(QStringLiteral("menu_file"));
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
  QObject::connect(profile_, &QAction::triggered, profile_, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) open_dialog(self->user_viewmodel_, self->form_viewmodel_);
  });
  QObject::connect(settings_, &QAction::triggered, settings_, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) open_dialog(self->settings_viewmodel_, self->form_viewmodel_);
  });
  menu_bar_->addMenu(tools_menu_);
}

void file_explorer::make_tree() {
  const std::weak_ptr<file_explorer> weak = weak_from_this();
  tree_ = new directory_treeview(
      model_.get(), &folder_views_,
      [weak](QStandardItem* title, file_desc key) -> std::shared_ptr<folder_view> {
        const auto self = weak.lock();
        return self ? self->make_folder_view(title, key) : nullptr;
      },
      widget_);
  tree_->header()->setStyleSheet(QStringLiteral("QHeaderView{background-color:white;}"));
  tree_->setDropIndicatorShown(true);
  tree_->setAcceptDrops(true);
  tree_->setDragDropMode(QAbstractItemView::DropOnly);
  tree_->setObjectName(QStringLiteral("view"));
  tree_->setAlternatingRowColors(true);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  tree_->setAnimated(false);

  row_layout_ = new QHBoxLayout;
  row_layout_->setSpacing(0);
  row_layout_->setContentsMargins(0, 0, 0, 0);
  layout_->addLayout(row_layout_);
  row_layout_->addWidget(tree_);
  // The message line: what an action that runs in the background came to,
  // such as a save. Hidden while there is nothing to say.
  message_ = new QLabel(widget_);
  message_->setObjectName(QStringLiteral("message"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setContentsMargins(6, 4, 6, 4);
  message_->hide();
  layout_->addWidget(message_);

  model_->setHorizontalHeaderLabels({QString(), QString()});
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Sized by the rows in sight: measuring a thousand rows on every change
  // of a cell would make each progress step of a large folder cost
  // milliseconds.
  tree_->header()->setResizeContentsPrecision(0);
  tree_->setModel(model_.get());
  make_root_row();
  tree_->expandAll();

  QObject::connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, tree_,
                   [weak](const QItemSelection& selected, const QItemSelection& deselected) {
                     if (const auto self = weak.lock()) self->on_selection_changed(selected, deselected);
                   });
  QObject::connect(tree_, &QTreeView::doubleClicked, tree_, [weak](const QModelIndex& index) {
    if (const auto self = weak.lock()) self->open_item(index);
  });
  QObject::connect(tree_, &QTreeView::expanded, tree_, [weak](const QModelIndex& index) {
    if (const auto self = weak.lock()) self->on_expanded(index);
  });
  tree_->setUniformRowHeights(true);
}

void file_explorer::make_root_row() {
  const QVariant key = QVariant::fromValue(folder_row_key(0));
  const QBrush grey{QColor(QLatin1String(text_grey))};
  root_item_ = new QStandardItem(QStringLiteral("root"));
  root_item_->setData(key, tree_item_key_role);
  root_item_->setEditable(false);
  root_item_->setForeground(grey);
  auto* description = new QStandardItem;
  description->setData(key, tree_item_key_role);
  description->setEditable(false);
  auto* waiting = new QStandardItem(QStringLiteral("Please wait..."));
  waiting->setEditable(false);
  waiting->setForeground(grey);
  root_item_->appendRow(waiting);
  model_->appendRow({root_item_, description});
}

void file_explorer::attach_root_folder() {
  if (!widget_ || !tree_) return;
  const auto self = shared_from_this();
  auto root = folder_view::make_root(self, self, folder_viewmodel_, form_viewmodel_, model_.get(), icons_.rows);
  if (const auto earlier = folder_view_of(0)) earlier->release();
  folder_views_[0] = root;
  if (!faces_) faces_ = std::make_shared<explorer_faces>(weak_from_this());
  if (form_viewmodel_) form_viewmodel_->onload(faces_, faces_);
  if (folder_viewmodel_) folder_viewmodel_->set_view(root);

  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(tree_, &QWidget::customContextMenuRequested, tree_,
                   [weak = weak_from_this()](const QPoint& position) {
                     const auto explorer = weak.lock();
                     if (!explorer || !explorer->tree_ || !explorer->context_menu_) return;
                     explorer->context_menu_->popup(explorer->tree_->viewport()->mapToGlobal(position));
                   });
  update_actions();
}

void file_explorer::tear_down() {
  if (widget_) {
    for (QAction* action : {upload_files_.data(), upload_folder_.data(), create_folder_.data(), rename_.data(),
                            download_toolbar_.data(), delete_toolbar_.data(), save_.data()}) {
      if (toolbar_ && action) toolbar_->removeAction(action);
    }
    for (QMenu* menu : {file_menu_.data(), tools_menu_.data()}) {
      if (menu_bar_ && menu) menu_bar_->removeAction(menu->menuAction());
    }
    delete layout_;
    delete tree_;
    delete widget_;
  }
  for (QAction* action :
       {upload_files_.data(), upload_folder_.data(), create_folder_.data(), rename_.data(), open_.data(),
        download_.data(), delete_.data(), download_toolbar_.data(), delete_toolbar_.data(), save_.data()}) {
    delete action;
  }
  delete file_menu_;
  delete tools_menu_;
  delete context_menu_;
  // The rows go with the tree; the folder views find no rows any more.
  root_item_ = nullptr;
  model_->clear();
  for (auto& entry : folder_views_) entry.second->release();
  folder_views_.clear();
}

void file_explorer::close() {
  tear_down();
  folder_viewmodel_.reset();
  form_viewmodel_.reset();
  user_viewmodel_.reset();
  settings_viewmodel_.reset();
}

// ---- GenericForm ----

std::string file_explorer::get_value(std::int32_t) { return {}; }
void file_explorer::set_value(std::int32_t, const std::string&) {}
void file_explorer::set_options(std::int32_t, const std::string&) {}
bool file_explorer::set_enabled(std::int32_t, bool) { return false; }
void file_explorer::set_error(std::int32_t, const std::string&) {}
bool file_explorer::validate_all() { return true; }
void file_explorer::show_message(const std::string& text) {
  if (!message_) return;
  message_->setText(QString::fromStdString(text));
  message_->setVisible(!text.empty());
}

// ---- FormView ----

void file_explorer::replace_form(std::shared_ptr<FormViewmodel>) {}

void file_explorer::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  open_dialog(std::move(viewmodel), form_viewmodel_);
}

void file_explorer::set_title(const std::string&) {}

// ---- rows and folder views ----

QStandardItem* file_explorer::find_folder_item(std::int32_t folder_id) {
  if (!root_item_) return nullptr;
  if (folder_id == 0) return root_item_;
  // Folder rows come first: the look ends at the first file row.
  for (int row = 0; row < root_item_->rowCount(); ++row) {
    QStandardItem* child = root_item_->child(row, 0);
    if (!has_item_key(child)) continue;
    const file_desc key = item_key(child);
    if (key.file_id != -1) break;
    if (key.folder_id == folder_id) return child;
  }
  return nullptr;
}

std::shared_ptr<folder_view> file_explorer::folder_view_of(std::int32_t folder_id) const {
  const auto found = folder_views_.find(folder_id);
  return found == folder_views_.end() ? nullptr : found->second;
}

void file_explorer::on_expanded(const QModelIndex& index) {
  QStandardItem* item = model_->itemFromIndex(index.sibling(index.row(), 0));
  if (!has_item_key(item)) return;
  const file_desc key = item_key(item);
  if (key.file_id != -1) return;
  if (const auto view = folder_view_of(key.folder_id)) {
    view->rebuild();
  } else {
    make_folder_view(item, key);
  }
}

std::shared_ptr<folder_view> file_explorer::make_folder_view(QStandardItem* title, file_desc key) {
  // Placeholders stand for no folder; the root folder's view comes only
  // from the attach step.
  if (!has_item_key(title) || key.file_id != -1 || key.folder_id < 0) return nullptr;
  if (key.folder_id == 0) return folder_view_of(0);
  QStandardItem* parent = title->parent();
  const std::int32_t parent_id = parent ? (has_item_key(parent) ? item_key(parent).folder_id : -1) : 0;
  const auto parent_view = folder_view_of(parent_id);
  if (!parent_view || !parent_view->folder_viewmodel()) return nullptr;
  const std::shared_ptr<CombinedViewmodel> child = parent_view->folder_viewmodel()->open_folder(key.folder_id);
  if (!child) return nullptr;
  std::shared_ptr<FormViewmodel> form = child->as_form_viewmodel();
  std::shared_ptr<FolderViewmodel> folder = child->as_folder_viewmodel();
  if (!form || !folder) return nullptr;

  const auto self = shared_from_this();
  auto view = folder_view::make_child(self, parent_view, key.folder_id, folder, form);
  if (const auto earlier = folder_view_of(key.folder_id)) earlier->release();
  folder_views_[key.folder_id] = view;
  if (!faces_) faces_ = std::make_shared<explorer_faces>(weak_from_this());
  form->onload(faces_, faces_);
  folder->set_view(view);
  return view;
}

std::shared_ptr<folder_view> file_explorer::current_folder_view() {
  if (!widget_ || !tree_) return nullptr;
  const QModelIndex current = tree_->currentIndex();
  if (!tree_->selectionModel()->hasSelection() || !current.isValid()) return folder_view_of(0);
  QStandardItem* item = model_->itemFromIndex(current.sibling(current.row(), 0));
  if (!has_item_key(item)) return nullptr;
  const file_desc key = item_key(item);
  if (key.file_id != -1) return key.folder_id == 0 ? folder_view_of(0) : nullptr;
  if (const auto view = folder_view_of(key.folder_id)) return view;
  return make_folder_view(item, key);
}

// ---- selection ----

void file_explorer::on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected) {
  for (const auto& [value, selection] : {std::pair<bool, const QItemSelection*>{true, &selected},
                                         std::pair<bool, const QItemSelection*>{false, &deselected}}) {
    for (const auto& [folder_id, ids] : selection_rows(*selection)) {
      if (const auto view = folder_view_of(folder_id)) view->forward_selection(value, ids.folder_ids, ids.file_ids);
    }
  }
  update_actions();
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
  const bool into_folder = rows == 0 || (rows == 1 && folders == 1);
  const auto enable = [](const QPointer<QAction>& action, bool on) {
    if (action) action->setEnabled(on);
  };
  enable(upload_files_, into_folder);
  enable(upload_folder_, into_folder);
  enable(create_folder_, into_folder);
  enable(rename_, rows == 1);
  enable(open_, rows == 1 && files == 1);
  for (const QPointer<QAction>& action : {download_, delete_, download_toolbar_, delete_toolbar_, save_}) {
    enable(action, rows >= 1);
  }
}

void file_explorer::clear_selection() {
  if (tree_) tree_->clearSelection();
}

// ---- handlers ----

void file_explorer::upload_files() {
  const auto target = current_folder_view();
  if (!target) return;
  const QStringList chosen = run_file_dialog(widget_, QFileDialog::ExistingFiles);
  if (chosen.isEmpty() || !target->folder_viewmodel()) return;
  std::vector<std::string> picked;
  for (const QString& path : chosen) picked.push_back(local_path_of(path));
  // The same checks as a dropped file's: a link, a pipe or a device is not
  // uploaded, whatever the dialog let through.
  std::vector<std::string> paths = chosen_upload_files(picked);
  if (paths.empty()) return;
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
  if (lists.folders.empty()) return;
  target->upload_tree(lists.root, std::move(lists.files), std::move(lists.folders));
}

void file_explorer::create_folder() {
  const auto target = current_folder_view();
  if (target && target->form_viewmodel()) target->form_viewmodel()->on_action(create_folder_action);
}

void file_explorer::rename_current() {
  if (!tree_ || !tree_->selectionModel()->hasSelection()) return;
  const QModelIndex current = tree_->currentIndex();
  QStandardItem* item = current.isValid() ? model_->itemFromIndex(current.sibling(current.row(), 0)) : nullptr;
  if (!has_item_key(item)) return;
  const file_desc key = item_key(item);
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
  const std::vector<file_row>& rows = view->file_rows();
  std::int32_t position = -1;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].id == key.file_id) {
      position = static_cast<std::int32_t>(i);
      break;
    }
  }
  if (position >= 0 && rows[position].state == FileState::cached) {
    if (view->folder_viewmodel()) view->folder_viewmodel()->open_file(position);
  } else if (view->form_viewmodel()) {
    view->form_viewmodel()->on_action(download_action);
  }
  clear_selection();
}

void file_explorer::download_selected() { act_on_selected_folders(download_action); }

void file_explorer::delete_selected() { act_on_selected_folders(delete_action); }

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
  selection_ids ids = selected_ids(*model_, *tree_);
  if (ids.file_ids.empty() && ids.folder_ids.empty()) return;
  const QStringList chosen = run_file_dialog(widget_, QFileDialog::Directory);
  if (chosen.isEmpty() || !folder_viewmodel_) return;
  folder_viewmodel_->download_to(utf8_of(chosen.front()), std::move(ids.folder_ids), std::move(ids.file_ids));
}

}  // namespace ov
