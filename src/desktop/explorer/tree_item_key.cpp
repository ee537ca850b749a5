/*
 * Packs a folder id and a file id into the one 64-bit key that a tree row stores under
 * tree_item_key_role, and unpacks it again from a model index or an item. The row-key functions
 * build the value, and the item_key overloads read it back through decode. The row tests look for
 * the key before they trust the pair.
 */
#include "desktop/explorer/tree_item_key.h"

#include <QStandardItem>
#include <QVariant>

namespace ov {

namespace {

// The halves are taken as unsigned 32-bit values, so a negative id cannot
// spill its sign into the other half.
tree_item_key make_key(std::int32_t high, std::int32_t low) {
  // Folder 5 without a file gives 0x00000005FFFFFFFF, which decodes to (5, -1).
  return (static_cast<tree_item_key>(static_cast<quint32>(high)) << 32) | static_cast<quint32>(low);
}

file_desc decode(const QVariant& value) {
  if (!value.isValid()) return {};
  const tree_item_key key = value.value<tree_item_key>();
  return {static_cast<std::int32_t>(static_cast<quint32>(key >> 32)),
          static_cast<std::int32_t>(static_cast<quint32>(key & 0xFFFFFFFFu))};
}

}  // namespace

tree_item_key folder_row_key(std::int32_t folder_id) { return make_key(folder_id, -1); }

tree_item_key file_row_key(std::int32_t folder_id, std::int32_t file_id) { return make_key(folder_id, file_id); }

bool has_item_key(const QModelIndex& index) { return index.isValid() && index.data(tree_item_key_role).isValid(); }

bool has_item_key(const QStandardItem* item) { return item && item->data(tree_item_key_role).isValid(); }

file_desc item_key(const QModelIndex& index) {
  return index.isValid() ? decode(index.data(tree_item_key_role)) : file_desc{};
}

file_desc item_key(const QStandardItem* item) { return item ? decode(item->data(tree_item_key_role)) : file_desc{}; }

// A row without a key also decodes to file_id -1, so without the key test a placeholder would pass
// for a folder.
bool is_folder_row(const QModelIndex& index) { return has_item_key(index) && item_key(index).file_id == -1; }

bool is_file_row(const QModelIndex& index) { return has_item_key(index) && item_key(index).file_id != -1; }

}  // namespace ov
