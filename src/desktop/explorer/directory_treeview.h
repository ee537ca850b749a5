#pragma once

#include <QPersistentModelIndex>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "desktop/explorer/tree_item_key.h"
#include "desktop/explorer/upload_paths.h"

class QStandardItem;
class QStandardItemModel;

namespace ov {

class folder_view;

using folder_view_map = std::map<std::int32_t, std::shared_ptr<folder_view>>;
// Makes the folder view of a folder row (its title item and key); none once
// the explorer is gone.
using folder_view_maker = std::function<std::shared_ptr<folder_view>(QStandardItem*, file_desc)>;
// Told of each drop onto a folder row, before its upload starts, with the
// dropped paths that are not uploaded.
using drop_report = std::function<void(const std::vector<refused_upload>&)>;

// The explorer's tree. Local files and folders dragged from the desktop onto
// a folder row are uploaded into that folder with their structure; the
// folder under the pointer is selected while the drag passes over it. The
// tree never starts a drag of its own, and a drop never moves the originals.
class directory_treeview final : public QTreeView {
 public:
  directory_treeview(QStandardItemModel* model, folder_view_map* folder_views, folder_view_maker maker,
                     QWidget* parent);
  ~directory_treeview() override;

  // The folder row highlighted by the current drag; invalid when none is.
  QModelIndex drop_target() const { return drop_target_; }
  void on_drop(drop_report report) { drop_report_ = std::move(report); }

 protected:
  // A name shown elided is told whole as the row's tooltip.
  bool viewportEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void set_drop_target(const QModelIndex& index);
  void clear_drop_target();
  void upload_drop(const QMimeData& data);

  QStandardItemModel* model_;
  folder_view_map* folder_views_;
  folder_view_maker folder_view_maker_;
  drop_report drop_report_;
  // Persistent: a rebuild of the rows during the drag must not leave it
  // pointing at a row that is gone.
  QPersistentModelIndex drop_target_;
};

}  // namespace ov
