/*
 * Turns local files dragged over the tree into uploads to the folder row under the pointer.
 * Entering only checks that one dragged local path exists; each move may then choose a folder row,
 * which is kept in the drop target and shown through the selection. A drop uploads only when it
 * lands on that same row, and leaving or dropping clears the target. Rows are compared by their
 * title cell, since the pointer may be over another column.
 */
#include "desktop/explorer/directory_treeview.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <QToolTip>
#include <QUrl>

#include <string>
#include <vector>

#include "desktop/explorer/folder_view.h"
#include "desktop/explorer/upload_paths.h"
#include "desktop/forms/breakable_text.h"

namespace ov {

namespace {

// The path as the file system spells it, in its own bytes.
std::string local_path_of(const QUrl& url) {
  const QByteArray bytes = QFile::encodeName(url.toLocalFile());
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The drop copies what was dragged; a source offering Move would otherwise
// delete the user's originals once the upload has their paths.
void accept_as_copy(QDropEvent* event) {
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// An invalid index, as indexAt gives for empty space, comes back unchanged; a hit on row 4, column
// 2 becomes row 4, column 0.
QModelIndex title_cell(const QModelIndex& index) { return index.isValid() ? index.sibling(index.row(), 0) : index; }

}  // namespace

directory_treeview::directory_treeview(QStandardItemModel* model, folder_view_map* folder_views,
                                       folder_view_maker maker, QWidget* parent)
    : QTreeView(parent), model_(model), folder_views_(folder_views), folder_view_maker_(std::move(maker)) {}

directory_treeview::~directory_treeview() = default;

bool directory_treeview::viewportEvent(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QTreeView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex title = title_cell(indexAt(help->pos()));
  const QString name = title.isValid() ? title.data(Qt::DisplayRole).toString() : QString();
  if (name.isEmpty()) {
    QToolTip::hideText();
  } else {
    // Wrapped within the screen, however long the name, and shown as typed.
    QToolTip::showText(help->globalPos(), plain_tooltip(name), viewport(), visualRect(title));
  }
  // Handled even without a name, so the base class shows no tooltip of its own.
  return true;
}

void directory_treeview::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data || !data->hasUrls()) return;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
      accept_as_copy(event);
      return;
    }
  }
}

void directory_treeview::dragMoveEvent(QDragMoveEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data && data->hasUrls()) {
    const QModelIndex index = title_cell(indexAt(event->pos()));
    // The row already chosen is accepted at once, so the many moves within one row do not touch
    // the selection again.
    if (index.isValid() && index == drop_target_) {
      accept_as_copy(event);
      return;
    }
    if (is_folder_row(index)) {
      accept_as_copy(event);
      set_drop_target(index);
      return;
    }
  }
  // Over a file row or empty space the earlier target stays set and highlighted; dropEvent
  // compares positions, so a drop there still uploads nothing.
  QTreeView::dragMoveEvent(event);
}

void directory_treeview::dragLeaveEvent(QDragLeaveEvent* event) {
  // A cancelled drag must not leave its folder selected, or a Delete right
  // after would take it.
  clear_drop_target();
  QTreeView::dragLeaveEvent(event);
}

void directory_treeview::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  // A drop that lands where the last move was refused uploads nothing.
  const bool on_target = drop_target_.isValid() && title_cell(indexAt(event->pos())) == drop_target_;
  if (data && data->hasUrls() && on_target) {
    upload_drop(*data);
    accept_as_copy(event);
  }
  // Only now, since upload_drop reads the target to find the folder.
  clear_drop_target();
  // The base dropEvent is not called, so its cleanup is done here: an auto-scroll begun during the
  // drag would otherwise go on.
  stopAutoScroll();
  setState(NoState);
  viewport()->update();
}

void directory_treeview::upload_drop(const QMimeData& data) {
  if (!is_folder_row(drop_target_)) return;
  const file_desc key = item_key(QModelIndex(drop_target_));

  std::vector<std::string> dropped;
  for (const QUrl& url : data.urls()) {
    if (url.isLocalFile()) dropped.push_back(local_path_of(url));
  }

  std::shared_ptr<folder_view> target;
  // A folder row may have no folder view yet; the maker then makes one from the row's title item.
  // If neither gives a view, nothing is reported or uploaded.
  const auto found = folder_views_->find(key.folder_id);
  if (found != folder_views_->end()) {
    target = found->second;
  } else if (folder_view_maker_) {
    target = folder_view_maker_(model_->itemFromIndex(drop_target_), key);
  }
  if (!target) return;

  drop_uploads drop = drop_upload_lists(dropped);
  if (drop_report_) drop_report_(drop.refused);
  for (upload_tree_lists& tree : drop.trees) {
    if (tree.files.empty() && tree.folders.empty()) continue;
    target->upload_tree(tree.root, std::move(tree.files), std::move(tree.folders));
  }
}

// Deselects the old row before selecting the new one; neither call clears the selection, so other
// rows keep their state.
void directory_treeview::set_drop_target(const QModelIndex& index) {
  QItemSelectionModel* selection = selectionModel();
  if (selection && drop_target_.isValid()) {
    selection->select(drop_target_, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
  drop_target_ = index;
  if (selection) selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void directory_treeview::clear_drop_target() {
  QItemSelectionModel* selection = selectionModel();
  if (selection && drop_target_.isValid()) {
    selection->select(drop_target_, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
  drop_target_ = QPersistentModelIndex();
}

}  // namespace ov
