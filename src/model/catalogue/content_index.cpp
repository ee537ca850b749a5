#include "model/catalogue/content_index.h"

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
void content_index::rebuild_child_index() {
  child_index_stamp = layout_count_;
  const std::int32_t folders = folder_count();
  child_offsets.reset(folders + 1, folders);
  child_list.reset(folders, folders);
  std::int32_t sum = 0;
  for (std::int32_t i = 0; i < folders; ++i) {
    child_offsets.set(i, sum);
    sum += child_counts.get(i);
  }
  child_offsets.set(folders, sum);
  std::vector<std::int32_t> fill(static_cast<std::size_t>(folders), 0);
  for (std::int32_t j = 1; j < folders; ++j) {
    const std::int32_t p = folder_parent_ids.get(j);
    child_list.set(child_offsets.get(p) + fill[static_cast<std::size_t>(p)], j);
    ++fill[static_cast<std::size_t>(p)];
  }
}

void content_index::rebuild_file_index() {
  file_index_stamp = layout_count_;
  const std::int32_t folders = folder_count();
  const std::int32_t files = file_count();
  file_offsets.reset(folders + 1, files);
  file_list.reset(files, files);
  std::int32_t sum = 0;
  for (std::int32_t i = 0; i < folders; ++i) {
    file_offsets.set(i, sum);
    sum += file_counts.get(i);
  }
  file_offsets.set(folders, sum);
  file_scan_start.assign(static_cast<std::size_t>(folders), 0);
  std::vector<std::int32_t> fill(static_cast<std::size_t>(folders), 0);
  for (std::int32_t j = 0; j < files; ++j) {
    const std::int32_t f = file_folder_ids.get(j);
    file_list.set(file_offsets.get(f) + fill[static_cast<std::size_t>(f)], j);
    ++fill[static_cast<std::size_t>(f)];
  }
}

}  // namespace ov
