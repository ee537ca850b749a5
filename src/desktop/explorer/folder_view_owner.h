#pragma once

#include <cstdint>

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

// The explorer as the folder views know it.
class folder_view_root {
 public:
  virtual ~folder_view_root() = default;
};

}  // namespace ov
