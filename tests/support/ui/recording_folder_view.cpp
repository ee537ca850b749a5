/*
 * Each call is written to calls as it was asked for, and then applied to the copied rows if its
 * index fits them. The lines therefore show what the caller requested and the rows show what took
 * effect. set_contents lays down the rows, and later calls patch them by position, so each index
 * refers to the rows as the calls before it left them. Selection calls are recorded only, as no
 * selection is kept here.
 */
#include "support/ui/recording_folder_view.h"

namespace ov::test {

namespace {

// A negative index is refused before the cast could make it large, and empty rows refuse every
// index.
template <class Rows>
bool inside(const Rows& rows, std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < rows.size();
}

// Gives "[0,2]" for two values and "[]" for none, so an empty list stays visible in the line.
std::string list(const std::vector<std::int32_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text + "]";
}

}  // namespace

void recording_folder_view::push_folder(std::shared_ptr<FolderViewmodel> folder, std::shared_ptr<FormViewmodel> form) {
  calls.push_back("push_folder");
  // The pointers are shared, so pushed viewmodels live at least as long as this entry. The line
  // carries no details; the nth entry belongs to the nth "push_folder" line.
  pushed_folders.emplace_back(std::move(folder), std::move(form));
}

void recording_folder_view::opened(const char* what, std::shared_ptr<PreViewmodel> owner, const std::string& title,
                                   const std::string& path) {
  // The owner is tested here, before the move below empties it.
  calls.push_back(std::string(what) + " " + title + " " + path + (owner ? " owner" : " no-owner"));
  // Null owners are not stored, so owners can be shorter than the list of open calls, and
  // positions in the two need not match.
  if (owner) owners.push_back(std::move(owner));
}

void recording_folder_view::open_image(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                                       const std::string& local_path) {
  opened("open_image", std::move(owner), title, local_path);
}

void recording_folder_view::open_video(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                                       const std::string& local_path) {
  opened("open_video", std::move(owner), title, local_path);
}

void recording_folder_view::open_text(std::shared_ptr<PreViewmodel> owner, const std::string& title,
                                      const std::string& local_path) {
  opened("open_text", std::move(owner), title, local_path);
}

void recording_folder_view::set_contents(const std::vector<folder_row>& f, const std::vector<file_row>& r) {
  // Folders are counted first: two folders and three files give "set_contents 2 3".
  calls.push_back("set_contents " + std::to_string(f.size()) + " " + std::to_string(r.size()));
  folders = f;
  files = r;
}

void recording_folder_view::update_file_states(const std::vector<std::pair<std::int32_t, FileState>>& states) {
  std::string line = "update_file_states";
  // The whole batch makes one line, with each state as its number. An index outside the rows is
  // still written but changes nothing: with three files, " 0:1 4:2" alters row 0 alone.
  for (const auto& s : states) {
    line += " " + std::to_string(s.first) + ":" + std::to_string(static_cast<int>(s.second));
    if (inside(files, s.first)) files[s.first].state = s.second;
  }
  calls.push_back(line);
}

void recording_folder_view::remove_file(std::int32_t index) {
  calls.push_back("remove_file " + std::to_string(index));
  // Later rows move down by one, so removing index 1 twice from a, b, c leaves a.
  if (inside(files, index)) files.erase(files.begin() + index);
}

void recording_folder_view::remove_folder(std::int32_t index) {
  calls.push_back("remove_folder " + std::to_string(index));
  if (inside(folders, index)) folders.erase(folders.begin() + index);
}

void recording_folder_view::set_file_text(std::int32_t index, const std::string& text) {
  calls.push_back("set_file_text " + std::to_string(index) + " " + text);
  // Only the detail text changes; the row's id, name and state stay.
  if (inside(files, index)) files[index].detail = text;
}

void recording_folder_view::deselect(const std::vector<std::int32_t>& folder_indexes,
                                     const std::vector<std::int32_t>& file_indexes) {
  // The indexes are positions in the rows, not ids.
  calls.push_back("deselect " + list(folder_indexes) + " " + list(file_indexes));
}

void recording_folder_view::replace_file(std::int32_t index, const file_row& row) {
  calls.push_back("replace_file " + std::to_string(index) + " " + row.name + " " + row.detail);
  // The whole row is overwritten, id and state included, although the line shows just its name and
  // detail.
  if (inside(files, index)) files[index] = row;
}

void recording_folder_view::replace_folder(std::int32_t index, const folder_row& row) {
  calls.push_back("replace_folder " + std::to_string(index) + " " + row.name);
  if (inside(folders, index)) folders[index] = row;
}

void recording_folder_view::select_all() { calls.push_back("select_all"); }

void recording_folder_view::set_file_selected(std::int32_t index, bool selected) {
  calls.push_back("set_file_selected " + std::to_string(index) + (selected ? " true" : " false"));
}

void recording_folder_view::set_folder_selected(std::int32_t index, bool selected) {
  calls.push_back("set_folder_selected " + std::to_string(index) + (selected ? " true" : " false"));
}

void recording_folder_view::insert_file(std::int32_t index, const file_row& row) {
  calls.push_back("insert_file " + std::to_string(index) + " " + row.name);
  // The bound is looser than inside(): an index equal to the size appends. With three rows 0 to 3
  // are accepted, while 4 is recorded and otherwise ignored.
  if (index >= 0 && static_cast<std::size_t>(index) <= files.size()) files.insert(files.begin() + index, row);
}

void recording_folder_view::insert_folder(std::int32_t index, const folder_row& row) {
  calls.push_back("insert_folder " + std::to_string(index) + " " + row.name);
  // Index 0 thus works on an empty list too.
  if (index >= 0 && static_cast<std::size_t>(index) <= folders.size()) folders.insert(folders.begin() + index, row);
}

// The rows are left as they were, so a failed listing does not empty them.
void recording_folder_view::show_listing_failed(const std::string& text) { calls.push_back("show_listing_failed " + text); }

}  // namespace ov::test
