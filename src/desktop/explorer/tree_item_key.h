#pragma once

#include <QModelIndex>
#include <QtGlobal>

#include <cstdint>

class QStandardItem;

namespace ov {

// Every folder and file row of the explorer's tree carries, in both of its
// cells, one 64-bit key: the folder id in the high half (the folder itself
// for a folder row, the containing folder for a file row) and the file id in
// the low half, all ones for a folder row. Placeholder rows ("No files",
// "Please wait...") carry none.
using tree_item_key = quint64;
constexpr int tree_item_key_role = Qt::UserRole + 1;

// The pair behind a row: (-1, -1) for a missing row or one without a key.
struct file_desc {
  std::int32_t folder_id = -1;
  std::int32_t file_id = -1;
};

tree_item_key folder_row_key(std::int32_t folder_id);
tree_item_key file_row_key(std::int32_t folder_id, std::int32_t file_id);

bool has_item_key(const QModelIndex& index);
bool has_item_key(const QStandardItem* item);
file_desc item_key(const QModelIndex& index);
file_desc item_key(const QStandardItem* item);

// A keyed row that stands for a folder; placeholders are neither folder nor
// file rows.
bool is_folder_row(const QModelIndex& index);
bool is_file_row(const QModelIndex& index);

}  // namespace ov
