#include "model/catalogue/content_index.h"

#include <cstdint>
#include <vector>

namespace ov {

content_index::content_index() {
  folder_name_pool.intern("");
  folder_by_name.assign(0, 0);
  child_counts.push_back(0);
  file_counts.push_back(0);
  folder_removed.push_back(0);
  folder_name_ids.push_back(0);
  folder_parent_ids.push_back(0);
}

// Children of folder f are child_list[child_offsets[f] .. child_offsets[f+1]),
// in ascending id order, removed ones included.
namespace {

// Lays out the members of every folder one folder after another, each
// folder's in ascending id order: folder f's are list[offsets[f] ..
// offsets[f+1]). Members from id `first` up to `members` are placed, member j
// in folder folder_of(j); counts holds how many each folder has.
template <class FolderOf>
void lay_out_by_folder(const packed_vector& counts, std::int32_t folders, std::int32_t first, std::int32_t members,
                       FolderOf folder_of, packed_vector& offsets, packed_vector& list) {
  offsets.reset(folders + 1, members);
  list.reset(members, members);
  std::int32_t sum = 0;
  for (std::int32_t i = 0; i < folders; ++i) {
    offsets.set(i, sum);
    sum += counts.get(i);
  }
  offsets.set(folders, sum);
  std::vector<std::int32_t> fill(static_cast<std::size_t>(folders), 0);
  for (std::int32_t j = first; j < members; ++j) {
    const std::int32_t f = folder_of(j);
    list.set(offsets.get(f) + fill[static_cast<std::size_t>(f)], j);
    ++fill[static_cast<std::size_t>(f)];
  }
}

}  // namespace

void content_index::rebuild_child_index() {
  child_index_stamp = layout_count_;
  const std::int32_t folders = folder_count();
  // The root (folder 0) is nobody's child.
  lay_out_by_folder(
      child_counts, folders, 1, folders, [this](std::int32_t j) { return folder_parent_ids.get(j); }, child_offsets,
      child_list);
}

void content_index::rebuild_file_index() {
  file_index_stamp = layout_count_;
  const std::int32_t folders = folder_count();
  lay_out_by_folder(
      file_counts, folders, 0, file_count(), [this](std::int32_t j) { return file_folder_ids.get(j); }, file_offsets,
      file_list);
  file_scan_start.assign(static_cast<std::size_t>(folders), 0);
}

}  // namespace ov
