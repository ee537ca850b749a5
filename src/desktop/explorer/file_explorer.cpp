/*
 * Shows folders and files as one tree and keeps the folder views behind its rows. show builds the
 * widgets around a placeholder, then attaches the root folder from the event loop; a folder below
 * gets its viewmodel from its parent's when first needed. The tree's signals reach the folder
 * views through folder_views_, keyed by folder id. While rows are rebuilt, open_folders_,
 * kept_selection_ and the kept scroll values hold what the person had open, highlighted and in
 * sight. tear_down undoes show and may run more than once.
 */
#include "desktop/explorer/file_explorer.h"

#include <QAction>
#include <QBrush>
#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidget>

#include "desktop/explorer/explorer_faces.h"
#include "desktop/explorer/explorer_selection.h"
#include "desktop/explorer/folder_view.h"
#include "desktop/forms/breakable_text.h"
#include "desktop/forms/dialog.h"
#include "desktop/forms/styles.h"
#include "ui/browser/folder_viewmodel.h"
#include "ui/forms/form_viewmodel.h"

namespace ov {

// Only stores what it is given and loads the icons. Widgets and handlers wait for show, because
// weak_from_this gives nothing usable until a shared pointer owns the object.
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

// The weak pointers have expired by now, so a timer or signal that still comes finds no explorer.
file_explorer::~file_explorer() { tear_down(); }

QWidget* file_explorer::widget() const { return widget_; }

QMenu* file_explorer::context_menu() const { return context_menu_; }

// ---- screen ----

void file_explorer::show() {
  // Showing again starts from an empty model and no widgets, so rows and actions are not doubled.
  tear_down();
  make_actions();
  make_menus();

  widget_ = new QWidget;
  widget_->setObjectName(QStringLiteral("explorer"));
  // Placed before the style sheet is read below: until the widget has a parent, window() is the
  // widget itself.
  if (inner_layout_) inner_layout_->addWidget(widget_);
  // The context menu is a window without a parent: it wears the sheet of the
  // window the explorer is drawn in, as the tree's tooltips do.
  context_menu_->setStyleSheet(widget_->window()->styleSheet());
  layout_ = new QVBoxLayout(widget_);
  layout_->setObjectName(QStringLiteral("vboxLayout"));
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  make_tree();
  // Runs after show has returned, with the placeholder row already in the tree. If the explorer is
  // torn down before then, attach_root_folder finds no widget and leaves.
  QTimer::singleShot(0, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->attach_root_folder();
  });
}

void file_explorer::make_tree() {
  const std::weak_ptr<file_explorer> weak = weak_from_this();
  // The tree keeps this callback and a pointer to folder_views_, so both must outlast it;
  // tear_down deletes the tree before it empties the map. The callback holds the explorer weakly,
  // as a strong hold would keep the explorer alive through its own tree.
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
  // Rows take drops but cannot themselves be dragged.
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

  // Two empty labels give the model its two columns. They are set at each show because clearing
  // the model in tear_down removes them.
  model_->setHorizontalHeaderLabels({QString(), QString()});
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // Sized by the rows in sight: measuring a thousand rows on every change
  // of a cell would make each progress step of a large folder cost
  // milliseconds.
  tree_->header()->setResizeContentsPrecision(0);
  // Comes before the per-column resize modes and the selection signal below: the header has no
  // sections to set until there is a model, and setModel gives the view a new selection model.
  tree_->setModel(model_.get());
  // The names take what the sizes leave, so the sizes stay in sight at the
  // right edge whatever the names' length; a long name is shortened in its
  // middle, keeping its start and its extension, and told whole as a tooltip.
  tree_->header()->setStretchLastSection(false);
  tree_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  tree_->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  tree_->setTextElideMode(Qt::ElideMiddle);
  make_root_row();
  // Done before the expanded signal is connected, so opening the root row here does not reach
  // on_expanded, which would look for a view that is not attached yet.
  tree_->expandAll();

  // The tree is the context object of these connections, so Qt drops them when the tree is
  // deleted.
  QObject::connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, tree_,
                   [weak](const QItemSelection& selected, const QItemSelection& deselected) {
                     if (const auto self = weak.lock()) self->on_selection_changed(selected, deselected);
                   });
  QObject::connect(tree_, &QTreeView::doubleClicked, tree_, [weak](const QModelIndex& index) {
    const auto self = weak.lock();
    if (!self) return;
    self->start_action();
    self->open_item(index);
  });
  tree_->on_drop([weak](const std::vector<refused_upload>& refused) {
    const auto self = weak.lock();
    if (!self) return;
    self->start_action();
    self->tell_refused(refused);
  });
  QObject::connect(tree_, &QTreeView::expanded, tree_, [weak](const QModelIndex& index) {
    if (const auto self = weak.lock()) self->on_expanded(index);
  });
  QObject::connect(tree_, &QTreeView::collapsed, tree_, [weak](const QModelIndex& index) {
    if (const auto self = weak.lock()) self->on_collapsed(index);
  });
  // Lets the tree take one row's height for all instead of measuring them, which holds only while
  // rows are equally high.
  tree_->setUniformRowHeights(true);
}

void file_explorer::make_root_row() {
  // Both cells of the row carry the key of folder 0. The waiting row gets none, which is how
  // selection and lookups know to pass over it.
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
  // The model owns the items from here on; root_item_ only borrows its row and must be cleared
  // when the model is.
  model_->appendRow({root_item_, description});
}

void file_explorer::attach_root_folder() {
  if (!widget_ || !tree_) return;
  const auto self = shared_from_this();
  auto root = folder_view::make_root(self, self, folder_viewmodel_, form_viewmodel_, model_.get(), icons_.rows);
  // An earlier root view, left by a previous attach, is released before its place in the map is
  // taken.
  if (const auto earlier = folder_view_of(0)) earlier->release();
  folder_views_[0] = root;
  // One faces object serves the root and the child folders, made at first need and kept across
  // tear-downs.
  if (!faces_) faces_ = std::make_shared<explorer_faces>(weak_from_this());
  if (form_viewmodel_) form_viewmodel_->onload(faces_, faces_);
  // Last of the three steps: the view is in folder_views_ and the form has its faces, so a call
  // coming back from here finds both.
  if (folder_viewmodel_) folder_viewmodel_->set_view(root);

  // Set only now, so no request for the context menu is handled before the root folder is
  // attached.
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(tree_, &QWidget::customContextMenuRequested, tree_,
                   [weak = weak_from_this()](const QPoint& position) {
                     const auto explorer = weak.lock();
                     if (!explorer || !explorer->tree_ || !explorer->context_menu_) return;
                     // A scroll area gives the position in its viewport's coordinates, so the
                     // viewport does the mapping, not the tree.
                     explorer->context_menu_->popup(explorer->tree_->viewport()->mapToGlobal(position));
                   });
  update_actions();
}

// Can follow itself, as when close is followed by the destructor: the QPointers turn null once
// their objects are deleted, and deleting null does nothing. The viewmodels are kept, so show can
// build the screen again.
void file_explorer::tear_down() {
  if (widget_) {
    // The tool bar and menu bar belong to the window and outlive the explorer, so its entries are
    // taken out one by one.
    for (QAction* action : {upload_files_.data(), upload_folder_.data(), create_folder_.data(), rename_.data(),
                            download_toolbar_.data(), delete_toolbar_.data(), save_.data()}) {
      if (toolbar_ && action) toolbar_->removeAction(action);
    }
    for (QMenu* menu : {file_menu_.data(), tools_menu_.data()}) {
      if (menu_bar_ && menu) menu_bar_->removeAction(menu->menuAction());
    }
    delete layout_;
    delete tree_;
    // Takes the message line along, as its child.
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
  open_folders_.clear();
  kept_selection_.clear();
  // A restore still waiting in the event loop sees this and returns at once.
  scroll_kept_ = false;
  model_->clear();
  // Released after the model is emptied and root_item_ is null, and while the map still holds
  // them.
  for (auto& entry : folder_views_) entry.second->release();
  folder_views_.clear();
}

// Final, unlike tear_down: with the viewmodels gone, a later show would have no folder to attach.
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
  // There is no message line before show or after tear_down; the text is dropped then.
  if (!message_) return;
  // A long name in it wraps instead of widening the window.
  message_->setText(breakable_text(QString::fromStdString(text)));
  message_->setVisible(!text.empty());
}

// ---- FormView ----

void file_explorer::replace_form(std::shared_ptr<FormViewmodel>) {}

void file_explorer::push_form(std::shared_ptr<FormViewmodel> viewmodel) {
  open_dialog(std::move(viewmodel), form_viewmodel_, widget_);
}

void file_explorer::set_title(const std::string&) {}

// ---- rows and folder views ----

QStandardItem* file_explorer::find_folder_item(std::int32_t folder_id) {
  if (!root_item_) return nullptr;
  if (folder_id == 0) return root_item_;
  // Folder rows come first: the look ends at the first file row.
  for (int row = 0; row < root_item_->rowCount(); ++row) {
    QStandardItem* child = root_item_->child(row, 0);
    // A placeholder is passed over; it does not end the look as a file row does.
    if (!has_item_key(child)) continue;
    const file_desc key = item_key(child);
    if (key.file_id != -1) break;
    if (key.folder_id == folder_id) return child;
  }
  return nullptr;
}

std::shared_ptr<folder_view> file_explorer::folder_view_of(std::int32_t folder_id) const {
  // Uses find because operator[] would leave a null entry for an unknown id, and tear_down calls
  // release on each entry.
  const auto found = folder_views_.find(folder_id);
  return found == folder_views_.end() ? nullptr : found->second;
}

void file_explorer::on_expanded(const QModelIndex& index) {
  // The index may be of either column, while the key and the child rows are read from the title in
  // column 0.
  QStandardItem* item = model_->itemFromIndex(index.sibling(index.row(), 0));
  if (!has_item_key(item)) return;
  const file_desc key = item_key(item);
  if (key.file_id != -1) return;
  // Noted first, so is_open already says true while the view below is rebuilt or made.
  open_folders_.insert(key.folder_id);
  if (const auto view = folder_view_of(key.folder_id)) {
    view->rebuild();
  } else {
    make_folder_view(item, key);
  }
}

void file_explorer::on_collapsed(const QModelIndex& index) {
  QStandardItem* item = model_->itemFromIndex(index.sibling(index.row(), 0));
  if (!has_item_key(item)) return;
  const file_desc key = item_key(item);
  // Only the open mark goes. The folder view stays in folder_views_, so opening the row again
  // rebuilds it instead of asking the parent's viewmodel for a new one.
  if (key.file_id == -1) open_folders_.erase(key.folder_id);
}

bool file_explorer::is_open(std::int32_t folder_id) const { return open_folders_.count(folder_id) > 0; }

void file_explorer::open_again(QStandardItem* title) {
  // An item that is in no model, or in another one, has no index this tree could expand.
  if (tree_ && title && title->model() == model_.get()) tree_->expand(title->index());
}

void file_explorer::select_rows(const QItemSelection& rows) {
  // The Rows flag widens the ranges to whole rows. A change made here also emits selectionChanged,
  // so the folder views are told as if the person had clicked.
  if (tree_) tree_->selectionModel()->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void file_explorer::deselect_rows(const QItemSelection& rows) {
  if (tree_) tree_->selectionModel()->select(rows, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void file_explorer::keep_view_state(const QStandardItem* own) {
  if (!tree_ || !own) return;
  const QModelIndex below = own->index();
  for (const QModelIndex& index : tree_->selectionModel()->selectedRows(0)) {
    if (!has_item_key(index)) continue;
    // Climbs from the parent, so only rows below own are kept, at whatever depth. With folder 3 as
    // own, a selected file 7 in it is kept, but folder 3 itself is not, since its climb starts one
    // level higher.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
      if (up != below) continue;
      kept_selection_.insert(index.data(tree_item_key_role).value<tree_item_key>());
      break;
    }
  }
  // The first call of a round decides the scroll position: by the next one, rows may be gone and
  // the bars may have moved.
  if (scroll_kept_) return;
  scroll_kept_ = true;
  kept_vertical_ = tree_->verticalScrollBar()->value();
  kept_horizontal_ = tree_->horizontalScrollBar()->value();
  // The tree lays out its rows from the event loop, and the scroll bars
  // take their new range only then.
  QTimer::singleShot(0, [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->restore_view_state();
  });
}

// Looking a key up also removes it, so a kept row answers true once.
bool file_explorer::was_selected(tree_item_key key) { return kept_selection_.erase(key) > 0; }

void file_explorer::restore_view_state() {
  if (!scroll_kept_) return;
  for (const auto& entry : folder_views_) {
    // Without a tree there is nothing to wait for, and the loop falls through to the resets below.
    // Otherwise one view still adding rows puts the whole restore off to another turn of the event
    // loop.
    if (!tree_ || !entry.second->building()) continue;
    // The rest of the rows come in slices from the event loop first.
    QTimer::singleShot(0, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) self->restore_view_state();
    });
    return;
  }
  scroll_kept_ = false;
  // Rows that did not come back, or came back in a folder left closed, are
  // not highlighted later by surprise.
  kept_selection_.clear();
  if (!tree_) return;
  // Lays the rows out now so the scroll bars have their full range. A bar cuts a value to its
  // range: with a maximum still at 200, a kept 900 would end at 200.
  tree_->doItemsLayout();
  tree_->verticalScrollBar()->setValue(kept_vertical_);
  tree_->horizontalScrollBar()->setValue(kept_horizontal_);
}

std::shared_ptr<folder_view> file_explorer::make_folder_view(QStandardItem* title, file_desc key) {
  // Placeholders stand for no folder; the root folder's view comes only
  // from the attach step.
  if (!has_item_key(title) || key.file_id != -1 || key.folder_id < 0) return nullptr;
  if (key.folder_id == 0) return folder_view_of(0);
  QStandardItem* parent = title->parent();
  // A title without a parent counts as listed by folder 0. A parent without a key gives -1, an id
  // refused above, so no view is found for it and the function returns null.
  const std::int32_t parent_id = parent ? (has_item_key(parent) ? item_key(parent).folder_id : -1) : 0;
  const auto parent_view = folder_view_of(parent_id);
  // A child is opened through its parent's viewmodel, so the parent needs a view first; none is
  // made for it here.
  if (!parent_view || !parent_view->folder_viewmodel()) return nullptr;
  const std::shared_ptr<CombinedViewmodel> child = parent_view->folder_viewmodel()->open_folder(key.folder_id);
  if (!child) return nullptr;
  std::shared_ptr<FormViewmodel> form = child->as_form_viewmodel();
  std::shared_ptr<FolderViewmodel> folder = child->as_folder_viewmodel();
  if (!form || !folder) return nullptr;

  const auto self = shared_from_this();
  auto view = folder_view::make_child(self, parent_view, key.folder_id, folder, form);
  // The earlier view is released only once its successor exists, so a failure above leaves it in
  // place.
  if (const auto earlier = folder_view_of(key.folder_id)) earlier->release();
  folder_views_[key.folder_id] = view;
  if (!faces_) faces_ = std::make_shared<explorer_faces>(weak_from_this());
  // Same order as for the root: the view is in the map, then the form gets its faces, then the
  // folder its view.
  form->onload(faces_, faces_);
  folder->set_view(view);
  return view;
}

std::shared_ptr<folder_view> file_explorer::current_folder_view() {
  if (!widget_ || !tree_) return nullptr;
  const QModelIndex current = tree_->currentIndex();
  // The current index can outlast the selection, so the selection is asked too; with nothing
  // highlighted the root is meant.
  if (!tree_->selectionModel()->hasSelection() || !current.isValid()) return folder_view_of(0);
  QStandardItem* item = model_->itemFromIndex(current.sibling(current.row(), 0));
  if (!has_item_key(item)) return nullptr;
  const file_desc key = item_key(item);
  // A selected file in the root stands for the root; a file in another folder gives null, so the
  // caller has no target.
  if (key.file_id != -1) return key.folder_id == 0 ? folder_view_of(0) : nullptr;
  if (const auto view = folder_view_of(key.folder_id)) return view;
  // A folder that was never opened gets its view here, without its row being expanded.
  return make_folder_view(item, key);
}

// ---- selection ----

void file_explorer::on_selection_changed(const QItemSelection& selected, const QItemSelection& deselected) {
  // Newly selected rows are forwarded first, with true, then those no longer selected, with false.
  for (const auto& [value, selection] : {std::pair<bool, const QItemSelection*>{true, &selected},
                                         std::pair<bool, const QItemSelection*>{false, &deselected}}) {
    for (const auto& [folder_id, ids] : selection_rows(*selection)) {
      // Rows are reported to the folder that lists them; where that folder has no view, they are
      // skipped.
      if (const auto view = folder_view_of(folder_id)) view->forward_selection(value, ids.folder_ids, ids.file_ids);
    }
  }
  // Once, after both passes, so the actions are judged on the finished selection.
  update_actions();
}

}  // namespace ov
