/*
 * Turns what the tree has selected into file and folder ids by reading the key stored on each row.
 * A key whose file_id is -1 is a folder's; with another file_id it is a file's, and its folder_id
 * names the folder holding the file.
 */
#include "desktop/explorer/explorer_selection.h"

#include <QItemSelection>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTreeView>

#include <algorithm>
#include <set>

#include "desktop/explorer/tree_item_key.h"

namespace ov {

namespace {

// A view without a model may have no selection model; that counts as nothing selected.
QModelIndexList selected_title_cells(const QTreeView& tree) {
  const QItemSelectionModel* selection = tree.selectionModel();
  return selection ? selection->selectedRows(0) : QModelIndexList{};
}

}  // namespace

selection_map selection_rows(const QItemSelection& selection) {
  selection_map rows;
  for (const QModelIndex& index : selection.indexes()) {
    // indexes() lists cells, so a selected row of two columns comes twice; column 0 alone counts
    // it once.
    if (index.column() != 0 || !has_item_key(index)) continue;
    const file_desc key = item_key(index);
    if (key.file_id != -1) {
      rows[key.folder_id].file_ids.push_back(key.file_id);
      continue;
    }
    // A folder's key holds its own id, so the folder that lists it is read from the parent row.
    // Folder 5 below folder 3 goes to rows[3].folder_ids, file 7 in folder 3 to rows[3].file_ids.
    const QModelIndex parent = index.parent();
    if (!parent.isValid()) {
      rows[0].folder_ids.push_back(key.folder_id);
    } else if (has_item_key(parent)) {
      rows[item_key(parent).folder_id].folder_ids.push_back(key.folder_id);
    }
  }
  return rows;
}

selection_ids selected_ids(const QStandardItemModel& model, const QTreeView& tree) {
  selection_ids ids;
  for (const QModelIndex& index : selected_title_cells(tree)) {
    const QStandardItem* item = model.itemFromIndex(index);
    if (!has_item_key(item)) continue;
    const file_desc key = item_key(item);
    if (key.file_id != -1) {
      ids.file_ids.push_back(key.file_id);
    } else {
      ids.folder_ids.push_back(key.folder_id);
    }
  }
  return ids;
}

std::vector<std::int32_t> selected_folder_ids(const QStandardItemModel& model, const QTreeView& tree) {
  std::set<std::int32_t> holders;
  std::vector<std::int32_t> selected_folders;
  for (const QModelIndex& index : selected_title_cells(tree)) {
    const QStandardItem* item = model.itemFromIndex(index);
    if (!has_item_key(item)) continue;
    const file_desc key = item_key(item);
    if (key.file_id != -1) {
      holders.insert(key.folder_id);
      continue;
    }
    const QStandardItem* parent = item->parent();
    if (!has_item_key(parent)) continue;
    holders.insert(item_key(parent).folder_id);
    selected_folders.push_back(key.folder_id);
  }
  // Taken out only after the loop, since a folder may come before or after its files in the
  // selection. With folder 3 in the root and file 7 in it both selected, the holders are 0 and 3,
  // and 0 is left.
  for (const std::int32_t folder : selected_folders) holders.erase(folder);
  return {holders.begin(), holders.end()};
}

}  // namespace ov
