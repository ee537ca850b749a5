#pragma once

#include <cstdint>

#include "desktop/explorer/tree_item_key.h"

class QItemSelection;
class QStandardItem;

namespace ov {

// Whoever can find the row of a folder it lists: the explorer for the root
// folder, the parent folder's view for every other one.
class folder_view_owner {
 public:
  virtual ~folder_view_owner() = default;
  // The title item of that folder's row, or none.
  virtual QStandardItem* find_folder_item(std::int32_t folder_id) = 0;
};

// The explorer as the folder views know it: the tree that shows their rows.
// A folder view gives back, after it has rebuilt its rows, what the person
// saw of them (open folders, highlighted rows, the scroll position), and
// takes the highlight off rows its viewmodel no longer counts as selected.
class folder_view_root {
 public:
  virtual ~folder_view_root() = default;
  // Whether the tree shows that folder's row open.
  virtual bool is_open(std::int32_t folder_id) const;
  // Opens a rebuilt folder row again; the tree asks its folder view for its
  // rows as for any expansion.
  virtual void open_again(QStandardItem* title);
  virtual void select_rows(const QItemSelection& rows);
  virtual void deselect_rows(const QItemSelection& rows);
  // Called before a folder view takes out the rows below its own: the tree
  // notes which of them are highlighted, and keeps its scroll position
  // until the rows are back.
  virtual void keep_view_state(const QStandardItem* own);
  // Whether the row of that key was highlighted when its rows were taken
  // out; asked once for each row built again.
  virtual bool was_selected(tree_item_key key);
};

}  // namespace ov
