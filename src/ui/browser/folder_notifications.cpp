// The model's changes of one folder, as its folder viewmodel follows them:
// each keeps the columns, the selection and the order tables in step and
// makes the matching row change when a view is held.

#include <utility>

#include "ui/browser/folder_subviewmodel.h"
#include "ui/browser/size_text.h"

namespace ov {

// Brings a whole new listing: the rows are rebuilt rather than changed one by one, and the
// selection is kept for ids that are still listed. The title stays as it is.
void folder_subviewmodel::on_listing(const DirectoriesDetail& folders, const FilesDetail& files,
                                     const std::vector<std::string>& folder_names,
                                     const std::vector<std::string>& file_names) {
  replace_columns(folders, files, folder_names, file_names);
  rebuild_rows();
}

void folder_subviewmodel::on_file_states(const std::vector<std::int32_t>& file_ids,
                                         const std::vector<FileState>& states) {
  std::vector<std::pair<std::int32_t, FileState>> changed;
  // Stops at the shorter of the two lists and passes over ids not listed in this folder. The
  // changes then go to the view as positions, in one call.
  for (std::size_t i = 0; i < file_ids.size() && i < states.size(); ++i) {
    const std::int32_t position = file_position(file_ids[i]);
    if (position < 0) continue;
    files_.states[position] = states[i];
    changed.emplace_back(position, states[i]);
  }
  if (view_) view_->update_file_states(changed);
}

// The columns are written before the row is made, as file_row_at reads them back. The name text
// stays; a new one comes through on_file_renamed or a listing.
void folder_subviewmodel::on_file_updated(std::int32_t file_id, std::int32_t name_id, std::uint64_t size,
                                          std::int32_t percent, FileState state,
                                          const std::vector<std::uint8_t>& thumbnail) {
  const std::int32_t position = file_position(file_id);
  if (position < 0) return;
  files_.name_ids[position] = name_id;
  files_.sizes[position] = size;
  files_.percents[position] = percent;
  files_.states[position] = state;
  files_.thumbnails[position] = thumbnail;
  if (view_) view_->replace_file(position, file_row_at(position));
}

void folder_subviewmodel::on_progress(std::int32_t file_id, std::int32_t percent) {
  const std::int32_t position = file_position(file_id);
  if (position < 0) return;
  files_.percents[position] = percent;
  // Every percent reads as progress here, 0 and 100 too: the size comes
  // back with the file's next update or listing.
  if (view_) view_->set_file_text(position, percent_text(percent));
}

void folder_subviewmodel::on_file_removed(std::int32_t file_id) {
  const std::int32_t position = file_position(file_id);
  if (position < 0) return;
  erase_file_at(position);
  if (view_) view_->remove_file(position);
}

void folder_subviewmodel::on_folder_removed(std::int32_t folder_id) {
  const std::int32_t position = folder_position(folder_id);
  if (position < 0) return;
  // Cleared only now, as folder_position above has just filled it. The four folder columns are
  // then erased at the same position to stay in step.
  folder_order.clear();
  folders_.folder_ids.erase(folders_.folder_ids.begin() + position);
  folders_.name_ids.erase(folders_.name_ids.begin() + position);
  folder_names_.erase(folder_names_.begin() + position);
  folder_selection.erase(folder_selection.begin() + position);
  if (view_) view_->remove_folder(position);
}

// A rename keeps ids and positions, so the order table stays valid and is not cleared. The row
// keeps its place whatever the new name is.
void folder_subviewmodel::on_file_renamed(std::int32_t file_id, std::int32_t name_id, const std::string& name) {
  const std::int32_t position = file_position(file_id);
  if (position < 0) return;
  files_.name_ids[position] = name_id;
  file_names_[position] = name;
  if (view_) view_->replace_file(position, file_row_at(position));
}

void folder_subviewmodel::on_folder_renamed(std::int32_t folder_id, std::int32_t name_id, const std::string& name) {
  const std::int32_t position = folder_position(folder_id);
  if (position < 0) return;
  folders_.name_ids[position] = name_id;
  folder_names_[position] = name;
  if (view_) view_->replace_folder(position, folder_row_at(position));
}

// A file already listed is left alone, so being told twice adds no second row. The new row goes in
// front of before_file_id: with ids 4, 8, 9 and 8 as the neighbour, the new id lands at position
// 1. With -1, or a neighbour not listed here, it goes to the front.
void folder_subviewmodel::on_file_added(std::int32_t file_id, std::int32_t name_id, std::uint64_t size,
                                        std::int32_t percent, FileState state, const std::string& name,
                                        std::int32_t before_file_id) {
  if (file_position(file_id) >= 0) return;
  const std::int32_t before = before_file_id == -1 ? -1 : file_position(before_file_id);
  const std::int32_t position = before < 0 ? 0 : before;
  insert_file_at(position, file_id, name_id, size, percent, state, name);
  // The row exists by now, so file_row_at can read it; the view gets the position the new row
  // itself takes.
  if (view_) view_->insert_file(position, file_row_at(position));
}

void folder_subviewmodel::on_folder_added(std::int32_t folder_id, std::int32_t name_id, const std::string& name,
                                          std::int32_t before_folder_id) {
  if (folder_position(folder_id) >= 0) return;
  const std::int32_t before = before_folder_id == -1 ? -1 : folder_position(before_folder_id);
  const std::int32_t position = before < 0 ? 0 : before;
  // Cleared after the searches above, which would otherwise fill the table again with the old ids.
  folder_order.clear();
  folders_.folder_ids.insert(folders_.folder_ids.begin() + position, folder_id);
  folders_.name_ids.insert(folders_.name_ids.begin() + position, name_id);
  folder_names_.insert(folder_names_.begin() + position, name);
  folder_selection.insert(folder_selection.begin() + position, false);
  if (view_) view_->insert_folder(position, folder_row_at(position));
}

// position has to lie between 0 and the row count. All eight file columns grow together, or later
// rows would show another file's name, size or selection.
void folder_subviewmodel::insert_file_at(std::int32_t position, std::int32_t file_id, std::int32_t name_id,
                                         std::uint64_t size, std::int32_t percent, FileState state,
                                         const std::string& name) {
  file_order.clear();
  files_.file_ids.insert(files_.file_ids.begin() + position, file_id);
  files_.name_ids.insert(files_.name_ids.begin() + position, name_id);
  files_.sizes.insert(files_.sizes.begin() + position, size);
  files_.percents.insert(files_.percents.begin() + position, percent);
  files_.states.insert(files_.states.begin() + position, state);
  // No thumbnail comes with an added file; the empty entry makes thumbnail() ask the model for one
  // when it is called for this row.
  files_.thumbnails.insert(files_.thumbnails.begin() + position, std::vector<std::uint8_t>());
  file_names_.insert(file_names_.begin() + position, name);
  file_selection.insert(file_selection.begin() + position, false);
}

// position has to be that of a listed row. The table is cleared because refresh_order compares
// sizes only: a removal followed by an addition would bring the count back and hide the change.
void folder_subviewmodel::erase_file_at(std::int32_t position) {
  file_order.clear();
  files_.file_ids.erase(files_.file_ids.begin() + position);
  files_.name_ids.erase(files_.name_ids.begin() + position);
  files_.sizes.erase(files_.sizes.begin() + position);
  files_.percents.erase(files_.percents.begin() + position);
  files_.states.erase(files_.states.begin() + position);
  files_.thumbnails.erase(files_.thumbnails.begin() + position);
  file_names_.erase(file_names_.begin() + position);
  file_selection.erase(file_selection.begin() + position);
}

}  // namespace ov
