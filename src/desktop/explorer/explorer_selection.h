#pragma once

#include <cstdint>
#include <map>
#include <vector>

class QItemSelection;
class QStandardItemModel;
class QTreeView;

namespace ov {

// The selected rows of the tree as ids: files by their file id, folders by
// their own folder id. Rows without a key (the placeholders) count nowhere.
struct selection_ids {
  std::vector<std::int32_t> file_ids;
  std::vector<std::int32_t> folder_ids;
};

// Per folder id, the ids of the rows that folder lists, as the folder's
// viewmodel counts its selection.
using selection_map = std::map<std::int32_t, selection_ids>;

// Column 0 of each index in the selection's order: a file row goes to its
// folder, a folder row to the folder that lists it (0 for the top-level
// "root" row).
selection_map selection_rows(const QItemSelection& selection);

// What the tree selects, in the selection model's order of rows.
selection_ids selected_ids(const QStandardItemModel& model, const QTreeView& tree);

// The folders whose viewmodels hold the selection, ascending: a selected
// folder is handled by its parent's viewmodel, which covers what is in it,
// so the folder's own viewmodel is not asked again.
std::vector<std::int32_t> selected_folder_ids(const QStandardItemModel& model, const QTreeView& tree);

}  // namespace ov
