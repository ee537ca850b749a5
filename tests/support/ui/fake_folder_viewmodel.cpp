/*
 * Every operation that changes state or asks for work appends its line to calls first, so a call
 * that has no effect still leaves a trace, while queries such as thumbnail and is_selected leave
 * none. Rows travel out from folders and files through show_rows to the view. Selection comes in
 * through set_selection as ids and is read back through is_selected by position. Both look at the
 * rows held at that moment, so the rows have to be filled before anything can be selected.
 */
#include "support/ui/fake_folder_viewmodel.h"

namespace ov::test {

namespace {

// A comma goes before each value but the first: {7, 8} gives "[7,8]" and an empty list gives "[]".
std::string ids(const std::vector<std::int32_t>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + std::to_string(values[i]);
  return text + "]";
}

// Adds no brackets, so an empty list yields empty text and only the spaces around it remain in the
// recorded line.
std::string paths(const std::vector<std::string>& values, const char* separator) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? separator : "") + values[i];
  return text;
}

// Serves folder and file rows alike, since it needs nothing but an id member.
template <class Rows>
bool listed(const Rows& rows, std::int32_t id) {
  for (const auto& row : rows) {
    if (row.id == id) return true;
  }
  return false;
}

}  // namespace

void fake_folder_viewmodel::set_view(std::shared_ptr<FolderView> new_view) {
  calls.push_back("set_view");
  view = std::move(new_view);
  // The view gets the current rows at once, but rows changed later reach it only through another
  // show_rows. A null view detaches the old one and nothing is shown.
  show_rows();
}

void fake_folder_viewmodel::show_rows() {
  if (view) view->set_contents(folders, files);
}

std::vector<std::uint8_t> fake_folder_viewmodel::thumbnail(std::int32_t file_position) {
  // Uses find rather than operator[], so asking for a missing thumbnail adds no entry to the map.
  const auto found = thumbnails.find(file_position);
  return found == thumbnails.end() ? std::vector<std::uint8_t>{} : found->second;
}

bool fake_folder_viewmodel::is_selected(std::int32_t kind, std::int32_t position) const {
  // Kind 0 means folders and kind 1 files; another kind or a position outside the rows reads as
  // not selected. The sign is tested before the cast, which would turn -1 into a huge index.
  if (kind == 0 && position >= 0 && static_cast<std::size_t>(position) < folders.size()) {
    return selected_folders.count(folders[position].id) > 0;
  }
  if (kind == 1 && position >= 0 && static_cast<std::size_t>(position) < files.size()) {
    return selected_files.count(files[position].id) > 0;
  }
  return false;
}

void fake_folder_viewmodel::activate(std::int32_t kind, std::int32_t position, std::int32_t mode) {
  calls.push_back("activate " + std::to_string(kind) + " " + std::to_string(position) + " " + std::to_string(mode));
}

void fake_folder_viewmodel::upload_file(const std::string& name, const std::string& local_path,
                                        std::vector<std::uint8_t>) {
  calls.push_back("upload_file " + name + " " + local_path);
}

void fake_folder_viewmodel::upload_files(std::vector<std::string> names, std::vector<std::string> local_paths,
                                         std::vector<std::vector<std::uint8_t>> thumbnails_given) {
  // Of the thumbnails only the count is kept, as in "upload_files a|b /x/a|/x/b 2".
  calls.push_back("upload_files " + paths(names, "|") + " " + paths(local_paths, "|") + " " +
                  std::to_string(thumbnails_given.size()));
}

std::shared_ptr<CombinedViewmodel> fake_folder_viewmodel::open_folder(std::int32_t folder_id) {
  calls.push_back("open_folder " + std::to_string(folder_id));
  // A reference to the map's own slot, so a child made below is stored and the next call with the
  // same id returns the same object. operator[] creates a null slot for a new id.
  std::shared_ptr<fake_folder_viewmodel>& child = children[folder_id];
  if (!child) child = std::make_shared<fake_folder_viewmodel>(folder_id);
  return child;
}

void fake_folder_viewmodel::set_selection(bool value, const std::vector<std::int32_t>& folder_ids,
                                          const std::vector<std::int32_t>& file_ids) {
  calls.push_back("set_selection " + std::to_string(value ? 1 : 0) + " " + ids(folder_ids) + " " + ids(file_ids));
  for (const std::int32_t id : folder_ids) {
    // Ids without a row are skipped, though the line above still names them: with file 7 alone
    // listed, selecting [7,9] selects just 7.
    if (!listed(folders, id)) continue;
    if (value) {
      selected_folders.insert(id);
    } else {
      selected_folders.erase(id);
    }
  }
  for (const std::int32_t id : file_ids) {
    if (!listed(files, id)) continue;
    if (value) {
      selected_files.insert(id);
    } else {
      selected_files.erase(id);
    }
  }
}

std::int32_t fake_folder_viewmodel::selected_file_count() const {
  return static_cast<std::int32_t>(selected_files.size());
}

std::int32_t fake_folder_viewmodel::selected_folder_count() const {
  return static_cast<std::int32_t>(selected_folders.size());
}

void fake_folder_viewmodel::open_file(std::int32_t file_position) {
  calls.push_back("open_file " + std::to_string(file_position));
}

void fake_folder_viewmodel::upload_folder(const std::string& root, std::vector<std::string> files_given,
                                          std::vector<std::string> directories) {
  calls.push_back("upload_folder " + root + " [" + paths(files_given, ",") + "] [" + paths(directories, ",") + "]");
}

void fake_folder_viewmodel::download_to(const std::string& local_directory, std::vector<std::int32_t> folder_ids,
                                        std::vector<std::int32_t> file_ids) {
  calls.push_back("download_to " + local_directory + " " + ids(folder_ids) + " " + ids(file_ids));
}

void fake_folder_viewmodel::on_action(std::int32_t id) {
  calls.push_back("on_action " + std::to_string(id));
  if (id == 5 || id == 6) {
    selected_files.clear();
    selected_folders.clear();
  }
}

void fake_folder_viewmodel::onload(std::shared_ptr<FormView> new_view, std::shared_ptr<GenericForm> new_form) {
  calls.push_back(new_view || new_form ? "onload" : "onload empty");
  // An empty onload keeps the earlier handles. If just one handle comes, both are replaced and the
  // other becomes null.
  if (!new_view && !new_form) return;
  form_view = std::move(new_view);
  form = std::move(new_form);
}

std::vector<std::string> fake_folder_viewmodel::calls_starting(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& call : calls) {
    // An empty prefix matches every call. "upload_file" also picks up "upload_files" lines, so end
    // the prefix with a space to tell them apart.
    if (call.compare(0, prefix.size(), prefix) == 0) found.push_back(call);
  }
  return found;
}

}  // namespace ov::test
