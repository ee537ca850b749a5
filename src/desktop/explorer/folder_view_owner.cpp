#include "desktop/explorer/folder_view_owner.h"

namespace ov {

// A root without a tree (a folder view tested on its own) shows nothing
// open, highlighted or scrolled.
bool folder_view_root::is_open(std::int32_t) const { return false; }
void folder_view_root::open_again(QStandardItem*) {}
void folder_view_root::select_rows(const QItemSelection&) {}
void folder_view_root::deselect_rows(const QItemSelection&) {}
void folder_view_root::keep_view_state(const QStandardItem*) {}
bool folder_view_root::was_selected(tree_item_key) { return false; }

}  // namespace ov
