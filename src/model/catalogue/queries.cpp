/*
 * Answers questions about the catalogue, whose files and folders are rows in parallel columns
 * indexed by id. Simple lookups check the id first and give a neutral answer for an unknown one.
 * Listings and walks read a folder's row range from an offset table: the entries of folder f run
 * from offsets[f] up to, but not including, offsets[f + 1]. Those tables are caches, so
 * refresh_child_index or refresh_file_index must run before they are read, which is why such
 * methods are not const. Selections pass through subtree_folders and then collect, and come back
 * sorted without duplicates.
 */
#include <algorithm>
#include <string_view>

#include "model/catalogue/content_index.h"

namespace ov {

namespace {

// std::unique drops only neighbouring duplicates, so the sort has to come first: 7, 3, 7 becomes
// 3, 7, 7 and then 3, 7.
void sort_unique(std::vector<std::int32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// The names of the ids in the pool; an unknown id's is empty.
std::vector<std::string> names_in(const string_pool& pool, const std::vector<std::int32_t>& name_ids) {
  std::vector<std::string> out;
  out.reserve(name_ids.size());
  // Each input id yields one entry, so results line up with the ids by position. The contains test
  // is needed because at() does no range check.
  for (const std::int32_t id : name_ids) out.emplace_back(pool.contains(id) ? pool.at(id) : std::string_view());
  return out;
}

}  // namespace

// A file of size 0 with an empty name is the marker of a folder that some
// other client wrote as an object; only an upload in progress shows one.
bool content_index::file_is_visible(std::int32_t file) const {
  // The id must be valid, since the columns are read without a check. The state decides first: a
  // removed file stays hidden whatever its size, and an uploading one shows even while it has no
  // size or name.
  const auto state = static_cast<FileState>(file_states.get(file));
  if (state == FileState::removed) return false;
  if (state == FileState::uploading) return true;
  // In the other states a file is hidden only when it has neither size nor name, so an ordinary
  // zero-byte file with a name still shows.
  return file_sizes.get(file) != 0 || !file_name_pool.at(file_name_ids.get(file)).empty();
}

DirectoriesDetail content_index::child_folders(std::int32_t folder) {
  DirectoriesDetail out;
  if (!is_folder(folder)) return out;
  refresh_child_index();
  // The views borrow the pool's bytes, which saves copying names for the sort. No name may be
  // interned while this list is in use, as growth of the pool could move those bytes.
  std::vector<std::pair<std::string_view, std::int32_t>> live;
  const std::int32_t end = child_offsets.get(folder + 1);
  for (std::int32_t k = child_offsets.get(folder); k < end; ++k) {
    const std::int32_t c = child_list.get(k);
    if (folder_removed.get(c) == 0) live.emplace_back(folder_name_pool.at(folder_name_ids.get(c)), c);
  }
  // Pairs compare by name and then by id, so equal names still come out in a fixed order.
  std::sort(live.begin(), live.end());
  out.folder_ids.reserve(live.size());
  out.name_ids.reserve(live.size());
  for (const auto& entry : live) {
    out.folder_ids.push_back(entry.second);
    out.name_ids.push_back(folder_name_ids.get(entry.second));
  }
  return out;
}

FilesDetail content_index::folder_files(std::int32_t folder) {
  FilesDetail out;
  if (!is_folder(folder)) return out;
  refresh_file_index();
  std::vector<std::pair<std::string_view, std::int32_t>> shown;
  const std::int32_t end = file_offsets.get(folder + 1);
  const std::int32_t begin = file_offsets.get(folder);
  // This is an upper bound, because hidden files are left out below.
  shown.reserve(static_cast<std::size_t>(end - begin));
  for (std::int32_t k = begin; k < end; ++k) {
    const std::int32_t g = file_list.get(k);
    if (file_is_visible(g)) shown.emplace_back(file_name_pool.at(file_name_ids.get(g)), g);
  }
  std::sort(shown.begin(), shown.end());
  const std::size_t n = shown.size();
  out.file_ids.reserve(n);
  out.name_ids.reserve(n);
  out.sizes.reserve(n);
  out.percents.reserve(n);
  out.states.reserve(n);
  // Resized rather than reserved, so a file without a thumbnail keeps an empty entry and the
  // positions still match the other vectors.
  out.thumbnails.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t g = shown[i].second;
    out.file_ids.push_back(g);
    out.name_ids.push_back(file_name_ids.get(g));
    out.sizes.push_back(static_cast<std::uint64_t>(file_sizes.get(g)));
    out.percents.push_back(file_percents.get(g));
    out.states.push_back(static_cast<FileState>(file_states.get(g)));
    // When no file has a thumbnail, this spares a lookup per file.
    if (!file_thumbnails.empty()) {
      const auto it = file_thumbnails.find(g);
      if (it != file_thumbnails.end()) out.thumbnails[i] = it->second;
    }
  }
  return out;
}

// An unknown id gives a default record, recognisable by its id of -1. Visibility is not
// considered, so a removed file is described too.
file_record content_index::describe_file(std::int32_t file) const {
  file_record r;
  if (!is_file(file)) return r;
  r.id = file;
  r.name = std::string(file_name_pool.at(file_name_ids.get(file)));
  r.size = static_cast<std::uint64_t>(file_sizes.get(file));
  r.hash = file_hashes[static_cast<std::size_t>(file)];
  r.percent = file_percents.get(file);
  r.state = static_cast<FileState>(file_states.get(file));
  const auto it = file_thumbnails.find(file);
  if (it != file_thumbnails.end()) r.thumbnail = it->second;
  return r;
}

std::vector<std::string> content_index::folder_names(const std::vector<std::int32_t>& name_ids) const {
  return names_in(folder_name_pool, name_ids);
}

std::vector<std::string> content_index::file_names(const std::vector<std::int32_t>& name_ids) const {
  return names_in(file_name_pool, name_ids);
}

std::string content_index::folder_name(std::int32_t folder) const {
  if (!is_folder(folder)) return std::string();
  return std::string(folder_name_pool.at(folder_name_ids.get(folder)));
}

// The failure value is -1 because 0 is a valid name id, that of the first name in the pool.
std::int32_t content_index::folder_name_id(std::int32_t folder) const {
  return is_folder(folder) ? folder_name_ids.get(folder) : -1;
}

// The id is handed back even when it is unknown; only the empty name then tells.
std::pair<std::int32_t, std::string> content_index::folder_entry(std::int32_t folder) const {
  return {folder, folder_name(folder)};
}

// Unknown folders give -1, not 0, since 0 is the root's id.
std::int32_t content_index::folder_parent(std::int32_t folder) const {
  return is_folder(folder) ? folder_parent_ids.get(folder) : -1;
}

// An unknown folder counts as not removed, unlike file_state, which reports an unknown file as
// removed.
bool content_index::folder_is_removed(std::int32_t folder) const {
  return is_folder(folder) && folder_removed.get(folder) != 0;
}

std::string content_index::file_name(std::int32_t file) const {
  if (!is_file(file)) return std::string();
  return std::string(file_name_pool.at(file_name_ids.get(file)));
}

std::int32_t content_index::file_name_id(std::int32_t file) const {
  return is_file(file) ? file_name_ids.get(file) : -1;
}

// The result for an unknown file, 0, is also the root's id, so a caller that must tell the two
// apart has to check the file id itself.
std::int32_t content_index::file_folder(std::int32_t file) const {
  return is_file(file) ? file_folder_ids.get(file) : 0;
}

std::uint64_t content_index::file_size(std::int32_t file) const {
  return is_file(file) ? static_cast<std::uint64_t>(file_sizes.get(file)) : 0;
}

FileState content_index::file_state(std::int32_t file) const {
  return is_file(file) ? static_cast<FileState>(file_states.get(file)) : FileState::removed;
}

content_hash content_index::file_hash(std::int32_t file) const {
  return is_file(file) ? file_hashes[static_cast<std::size_t>(file)] : content_hash{0, 0};
}

// A name missing from the pool belongs to no file, so the search can stop before the map is
// consulted; find, unlike intern, does not add it. The file's state is not looked at, so the id
// found may be that of a removed file.
std::int32_t content_index::find_file(std::int32_t folder, std::string_view name) const {
  if (!is_folder(folder)) return -1;
  const std::int32_t name_id = file_name_pool.find(name);
  if (name_id < 0) return -1;
  return file_by_name.find(key_of(folder, name_id));
}

// Scans the whole state column, so the cost grows with the catalogue rather than with the number
// of matches. Ids come out ascending.
std::vector<std::int32_t> content_index::files_in_state(FileState state) const {
  std::vector<std::int32_t> out;
  const auto code = static_cast<std::int32_t>(state);
  for (std::int32_t g = 0; g < file_count(); ++g) {
    if (file_states.get(g) == code) out.push_back(g);
  }
  return out;
}

// Keeps one state per input position, repeats included; unknown ids read as removed.
std::vector<FileState> content_index::states_of(const std::vector<std::int32_t>& files) const {
  std::vector<FileState> out;
  out.reserve(files.size());
  for (const std::int32_t g : files) out.push_back(file_state(g));
  return out;
}

std::vector<std::int32_t> content_index::folders_of(const std::vector<std::int32_t>& files) const {
  std::vector<std::int32_t> out;
  out.reserve(files.size());
  for (const std::int32_t g : files) {
    if (is_file(g)) out.push_back(file_folder_ids.get(g));
  }
  sort_unique(out);
  return out;
}

// Gives the folders themselves and everything above them, but not the root. With 5 and 7 both
// under 2, and 2 under the root, the walks gather 5, 2, 7, 2 and the result is 2, 5, 7.
std::vector<std::int32_t> content_index::ancestors_of(const std::vector<std::int32_t>& folders) const {
  std::vector<std::int32_t> out;
  for (std::int32_t f : folders) {
    if (!is_folder(f)) continue;
    // Parents have lower ids than their children, so the walk ends.
    while (f != 0) {
      out.push_back(f);
      f = folder_parent_ids.get(f);
    }
  }
  sort_unique(out);
  return out;
}

std::vector<std::pair<std::int32_t, std::int32_t>> content_index::folder_file_pairs(
    const std::vector<std::int32_t>& files) const {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  out.reserve(files.size());
  for (const std::int32_t g : files) {
    if (is_file(g)) out.emplace_back(file_folder_ids.get(g), g);
  }
  // Sorting by folder and then file puts the files of one folder next to each other.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Walks down level by level from the given folders. These are included even when flagged removed,
// but a removed folder met below them is skipped and nothing is reached through it.
std::vector<std::int32_t> content_index::subtree_folders(const std::vector<std::int32_t>& folders) {
  std::vector<std::int32_t> level;
  for (const std::int32_t f : folders) {
    if (is_folder(f)) level.push_back(f);
  }
  sort_unique(level);
  refresh_child_index();
  std::vector<bool> taken(static_cast<std::size_t>(folder_count()), false);
  std::vector<std::int32_t> out;
  // Starting folders are marked before the walk, so one that also lies below another is not listed
  // a second time.
  for (const std::int32_t f : level) taken[static_cast<std::size_t>(f)] = true;
  while (!level.empty()) {
    out.insert(out.end(), level.begin(), level.end());
    std::vector<std::int32_t> next;
    for (const std::int32_t f : level) {
      const std::int32_t end = child_offsets.get(f + 1);
      for (std::int32_t k = child_offsets.get(f); k < end; ++k) {
        const std::int32_t c = child_list.get(k);
        if (folder_removed.get(c) != 0 || taken[static_cast<std::size_t>(c)]) continue;
        taken[static_cast<std::size_t>(c)] = true;
        next.push_back(c);
      }
    }
    level.swap(next);
  }
  // Ids ascend within each starting level only, not across levels, so the whole list is sorted at
  // the end.
  std::sort(out.begin(), out.end());
  return out;
}

collected_files content_index::collect(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                                       const std::function<bool(std::int32_t)>& predicate) {
  std::vector<bool> selected(static_cast<std::size_t>(folder_count()), false);
  for (const std::int32_t f : folders) {
    if (is_folder(f)) selected[static_cast<std::size_t>(f)] = true;
  }
  // A folder under another selected folder is covered by it. The walk stops
  // below the root, so a selected root covers nothing by itself.
  std::vector<std::int32_t> top;
  for (const std::int32_t f : folders) {
    if (!is_folder(f)) continue;
    bool covered = false;
    // Starts at the parent, so a folder never covers itself. If 5 lies under 2 and both are
    // selected, only 2 becomes a top folder. This matters when 5 is removed: as a top folder it
    // would be walked regardless, while below 2 it is skipped.
    for (std::int32_t p = folder_parent_ids.get(f); p != 0; p = folder_parent_ids.get(p)) {
      if (selected[static_cast<std::size_t>(p)]) {
        covered = true;
        break;
      }
    }
    if (!covered) top.push_back(f);
  }
  sort_unique(top);

  // The top folders count whatever their flag; below them only live ones.
  std::vector<std::int32_t> folder_set = subtree_folders(top);

  refresh_file_index();
  std::vector<std::int32_t> found;
  // The predicate can run twice for a file that is selected and also lies under a selected folder,
  // so it must not count on one call per file.
  for (const std::int32_t g : files) {
    if (is_file(g) && predicate(g)) found.push_back(g);
  }
  for (const std::int32_t f : folder_set) {
    const std::int32_t end = file_offsets.get(f + 1);
    for (std::int32_t k = file_offsets.get(f); k < end; ++k) {
      const std::int32_t g = file_list.get(k);
      if (predicate(g)) found.push_back(g);
    }
  }
  // A file selected on its own and also lying under a selected folder is
  // still one file.
  sort_unique(found);
  // With no match the folder list is empty as well and the change count stays as it was.
  if (found.empty()) return {};

  ++change_count_;
  // The set already holds every folder walked. The folders of individually selected files join it,
  // including files the predicate turned down.
  for (const std::int32_t g : files) {
    if (is_file(g)) folder_set.push_back(file_folder_ids.get(g));
  }
  sort_unique(folder_set);
  return {std::move(found), std::move(folder_set)};
}

std::vector<std::int32_t> content_index::ancestors(std::int32_t folder) const {
  std::vector<std::int32_t> out;
  if (!is_folder(folder)) return out;
  for (std::int32_t f = folder; f != 0; f = folder_parent_ids.get(f)) out.push_back(f);
  // The walk goes from the folder upwards, so it is reversed to put the outermost folder first,
  // the order folder_path joins names in. The root gives an empty list.
  std::reverse(out.begin(), out.end());
  return out;
}

// An unknown folder is reported as not empty. One live child folder settles the answer before any
// file is looked at.
bool content_index::folder_is_empty(std::int32_t folder) {
  if (!is_folder(folder)) return false;
  refresh_child_index();
  refresh_file_index();
  const std::int32_t child_end = child_offsets.get(folder + 1);
  for (std::int32_t k = child_offsets.get(folder); k < child_end; ++k) {
    if (folder_removed.get(child_list.get(k)) == 0) return false;
  }
  // Content is exactly what the folder's view shows.
  const std::int32_t begin = file_offsets.get(folder);
  const std::int32_t n = file_offsets.get(folder + 1) - begin;
  // Remembers where the last visible file was found, so repeated calls usually hit at once. It
  // affects only the speed: a miss goes on through all n files.
  std::int32_t& start = file_scan_start[static_cast<std::size_t>(folder)];
  for (std::int32_t i = 0; i < n; ++i) {
    // Wraps round the folder's range: with start 4 and n 6 the order is 4, 5, 0, 1, 2, 3. The
    // remainder also brings an old start back into range if n has shrunk, and n is never 0 inside
    // the loop.
    const std::int32_t at = (start + i) % n;
    if (file_is_visible(file_list.get(begin + at))) {
      start = at;
      return false;
    }
  }
  return true;
}

}  // namespace ov
