/*
 * Changes the catalogue's folders and files: adds, revives, copies, marks and removes entries, and
 * brings them in line with the store's listings. Names are interned to ids, and the container's id
 * joined with the name's id is the key an entry is found by. A listing comes in two steps:
 * apply_listed_names settles which folders and files exist, then merge_listing gives those entries
 * their sizes and hashes. Adding an entry moves layout_count_, which makes the cached child and
 * file indexes stale; changing a state or a flag does not. A rename alters no name but builds a
 * second tree beside the old one.
 */
#include <algorithm>
#include <limits>
#include <string_view>

#include "model/catalogue/content_index.h"

namespace ov {

namespace {

// The state column holds plain integers, so states are converted here before they are stored or
// compared.
constexpr std::int32_t code(FileState s) { return static_cast<std::int32_t>(s); }

void sort_unique(std::vector<std::int32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Hands step each "/"-separated component of the directory in turn while it
// returns true; false at an empty component or at the first step refused.
template <class Step>
bool for_each_component(std::string_view directory, Step step) {
  // "a/b" gives "a", then "b". "a/" gives "a" and then fails at the empty rest, so whatever step
  // did for "a" has already happened when false comes back. An empty directory fails before any
  // step runs.
  std::size_t pos = 0;
  for (;;) {
    const std::size_t slash = directory.find('/', pos);
    const std::string_view component =
        directory.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
    if (component.empty() || !step(component)) return false;
    if (slash == std::string_view::npos) return true;
    pos = slash + 1;
  }
}

}  // namespace

// A name is one path component: an empty one or one holding "/" would make
// its path address another object (an empty file name is its folder's marker).
bool content_index::is_valid_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos;
}

// Does not look whether the parent already has a folder of that name; enter_folder and
// plan_folder_rename do so before they call it. Name id 0 is the root's empty name, which no other
// folder may take.
std::int32_t content_index::add_folder(std::int32_t parent, std::int32_t name_id) {
  if (!is_folder(parent) || !folder_name_pool.contains(name_id) || name_id == 0) return -1;
  // The id must be read before the pushes, since folder_count() is the length of one of these
  // columns. Each folder column gets exactly one entry, or the columns would no longer line up by
  // id.
  const std::int32_t id = folder_count();
  folder_by_name.assign(key_of(parent, name_id), id);
  child_counts.push_back(0);
  file_counts.push_back(0);
  folder_removed.push_back(0);
  folder_name_ids.push_back(name_id);
  folder_parent_ids.push_back(parent);
  // The child index is laid out from these counts, so they must agree with the parent column.
  child_counts.set(parent, child_counts.get(parent) + 1);
  ++change_count_;
  // The file index has one offset per folder too, so a new folder makes both indexes stale, not
  // just the child index.
  ++layout_count_;
  return id;
}

// Clearing the flag revives only this folder; its subfolders and files keep the flags and states
// they had.
std::int32_t content_index::enter_folder(std::int32_t parent, std::int32_t name_id) {
  const std::int32_t found = folder_by_name.find(key_of(parent, name_id));
  if (found < 0) return add_folder(parent, name_id);
  if (folder_removed.get(found) != 0) {
    folder_removed.set(found, 0);
    ++change_count_;
  }
  return found;
}

std::int32_t content_index::find_or_add_folder(std::int32_t parent, std::string_view name) {
  // 0 tells the caller that no folder could be made.
  if (!is_folder(parent) || !is_valid_name(name)) return 0;
  const std::int32_t id = enter_folder(parent, folder_name_pool.intern(name));
  // Counted even when the folder was already there and not flagged, a case in which enter_folder
  // counts nothing.
  ++change_count_;
  return id;
}

// Checks nothing itself: the callers have validated the folder and name id, and decide whether the
// name may already be in use.
std::int32_t content_index::append_file(std::int32_t folder, std::int32_t name_id, content_hash hash,
                                        std::uint64_t size, FileState state,
                                        const std::vector<std::uint8_t>* thumbnail) {
  // Taken before the pushes, because file_count() is the length of file_folder_ids. As with
  // folders, every file column must grow by one entry here.
  const std::int32_t id = file_count();
  file_by_name.assign(key_of(folder, name_id), id);
  file_folder_ids.push_back(folder);
  file_counts.set(folder, file_counts.get(folder) + 1);
  file_hashes.push_back(hash);
  file_sizes.push_back(static_cast<std::int64_t>(size));
  file_percents.push_back(0);
  file_states.push_back(code(state));
  file_name_ids.push_back(name_id);
  if (thumbnail != nullptr && !thumbnail->empty()) file_thumbnails[id] = *thumbnail;
  ++change_count_;
  ++layout_count_;
  return id;
}

// The hash is used for a new entry only; an existing one keeps its hash and size. A reserved or
// removed file becomes remote again, while one in another state, such as uploading or cached, is
// returned untouched.
std::int32_t content_index::add_or_revive_file(std::int32_t folder, std::string_view name, content_hash hash) {
  if (!is_folder(folder) || !is_valid_name(name)) return -1;
  const std::int32_t name_id = file_name_pool.intern(name);
  const std::int32_t found = file_by_name.find(key_of(folder, name_id));
  if (found >= 0) {
    const std::int32_t state = file_states.get(found);
    if (state == code(FileState::reserved) || state == code(FileState::removed)) {
      file_states.set(found, code(FileState::remote));
      ++change_count_;
    }
    return found;
  }
  return append_file(folder, name_id, hash, 0, FileState::remote, nullptr);
}

// Returns -1 for a source that is neither remote nor cached, which plan_folder_rename relies on to
// pass over such files. The copy shares the source's hash, and cached copies are named after the
// hash, so it can keep the cached state. Whether the name is taken is for the caller to check.
std::int32_t content_index::copy_file(std::int32_t source, std::int32_t folder, std::int32_t name_id) {
  if (!is_file(source) || !is_folder(folder) || !file_name_pool.contains(name_id)) return -1;
  const std::int32_t state = file_states.get(source);
  if (state != code(FileState::remote) && state != code(FileState::cached)) return -1;
  const auto it = file_thumbnails.find(source);
  // The thumbnail is copied before the append, which may rehash the map.
  const std::vector<std::uint8_t> thumbnail = it == file_thumbnails.end() ? std::vector<std::uint8_t>() : it->second;
  return append_file(folder, name_id, file_hashes[static_cast<std::size_t>(source)],
                     static_cast<std::uint64_t>(file_sizes.get(source)), static_cast<FileState>(state), &thumbnail);
}

// The new name is interned before the check, so it stays in the pool even when the copy is
// refused.
std::int32_t content_index::add_file_copy(std::int32_t file, std::string_view new_name) {
  if (!is_file(file) || !is_valid_name(new_name)) return -1;
  const std::int32_t folder = file_folder_ids.get(file);
  const std::int32_t name_id = file_name_pool.intern(new_name);
  // Taken in any state, a removed entry included.
  if (file_by_name.find(key_of(folder, name_id)) >= 0) return -1;
  return copy_file(file, folder, name_id);
}

// Starts at the root and enters one component at a time, so missing folders are added and flagged
// ones revived on the way. When it returns false, `folder` holds no usable result.
bool content_index::walk_folders(std::string_view directory, std::vector<bool>* seen, std::int32_t& folder) {
  folder = 0;
  return for_each_component(directory, [&](std::string_view component) {
    folder = enter_folder(folder, folder_name_pool.intern(component));
    if (folder < 0) return false;
    if (seen != nullptr) {
      // Entering a component may have added a folder whose id lies past the end of the marks, so
      // they grow to the current folder count first.
      if (seen->size() <= static_cast<std::size_t>(folder))
        seen->resize(static_cast<std::size_t>(folder_count()), false);
      (*seen)[static_cast<std::size_t>(folder)] = true;
    }
    return true;
  });
}

// The folders made before an empty component stay made.
std::pair<std::int32_t, std::string> content_index::walk_path(std::string_view path, std::vector<bool>* seen) {
  // "c.txt" gives the root and "c.txt"; "a/b/c.txt" gives folder b and "c.txt"; "a/b/" gives
  // folder b and an empty name. "a//c.txt" gives the root and an empty name, which callers can
  // tell from a root file by the empty name.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {0, std::string(path)};
  std::int32_t folder = 0;
  if (!walk_folders(path.substr(0, slash), seen, folder)) return {0, std::string()};
  return {folder, std::string(path.substr(slash + 1))};
}

std::pair<std::int32_t, std::string> content_index::split_path(std::string_view path) {
  return walk_path(path, nullptr);
}

std::pair<std::int32_t, std::string> content_index::split_path_marking(std::string_view path, std::vector<bool>& seen) {
  return walk_path(path, &seen);
}

// Returns the highest folder it flagged, or -1 when the first one still holds something. The root
// is never flagged here. No change is counted, as mark_file_removed has already done that.
std::int32_t content_index::remove_folder_upward(std::int32_t folder) {
  std::int32_t topmost = -1;
  while (folder != 0 && folder_is_empty(folder)) {
    folder_removed.set(folder, 1);
    topmost = folder;
    folder = folder_parent_ids.get(folder);
  }
  return topmost;
}

std::int32_t content_index::mark_file_removed(std::int32_t file) {
  if (!is_file(file) || file_states.get(file) == code(FileState::removed)) return -1;
  // The state must change before the climb, so that the emptiness test no longer sees this file.
  // If a/b holds only this file and a holds only b, both are flagged and a is returned. A result
  // of -1 means either that no folder emptied or that the file was refused.
  file_states.set(file, code(FileState::removed));
  ++change_count_;
  return remove_folder_upward(file_folder_ids.get(file));
}

// Flags this one folder only: what lies below it and the folders above it are left as they are.
void content_index::set_folder_removed(std::int32_t folder) {
  if (!is_folder(folder)) return;
  folder_removed.set(folder, 1);
  ++change_count_;
}

collected_files content_index::mark_selection(const std::vector<std::int32_t>& folders,
                                              const std::vector<std::int32_t>& files,
                                              const std::function<bool(std::int32_t)>& predicate, FileState state) {
  // The selection is complete before any state is written, so the predicate judges each file by
  // its old state. The states set here are not counted as a change.
  collected_files found = collect(folders, files, predicate);
  for (const std::int32_t g : found.files) file_states.set(g, code(state));
  return found;
}

collected_files content_index::mark_deleting(const std::vector<std::int32_t>& folders,
                                             const std::vector<std::int32_t>& files) {
  return mark_selection(
      folders, files,
      [this](std::int32_t g) {
        const std::int32_t s = file_states.get(g);
        return s == code(FileState::remote) || s == code(FileState::cached);
      },
      FileState::deleting);
}

collected_files content_index::mark_downloading(const std::vector<std::int32_t>& folders,
                                                const std::vector<std::int32_t>& files,
                                                const std::function<bool(std::int32_t)>& also) {
  return mark_selection(
      folders, files,
      [this, &also](std::int32_t g) {
        // A file first seen in a name listing has size 0 and a zero hash, so it cannot be chosen
        // until merge_listing has filled in both. `also` is asked last, only about files that pass
        // the other tests.
        return file_states.get(g) == code(FileState::remote) && file_sizes.get(g) != 0 &&
               file_hashes[static_cast<std::size_t>(g)].first != 0 && (!also || also(g));
      },
      FileState::downloading);
}

// Returns the changed files in ascending id order. However many there are, they count as one
// change.
std::vector<std::int32_t> content_index::move_all(FileState from, FileState to) {
  std::vector<std::int32_t> changed;
  for (std::int32_t g = 0; g < file_count(); ++g) {
    if (file_states.get(g) != code(from)) continue;
    file_states.set(g, code(to));
    file_percents.set(g, 0);
    changed.push_back(g);
  }
  if (!changed.empty()) ++change_count_;
  return changed;
}

std::vector<std::int32_t> content_index::reset_downloading() {
  return move_all(FileState::downloading, FileState::remote);
}

std::vector<std::int32_t> content_index::remove_uploading() {
  return move_all(FileState::uploading, FileState::removed);
}

// Takes the names as the complete listing: a file that is not among them becomes removed, and a
// folder that no name passes through is flagged. A partial list would therefore remove everything
// it leaves out.
void content_index::apply_listed_names(const std::vector<std::string>& names) {
  std::vector<bool> seen_folders(static_cast<std::size_t>(folder_count()), false);
  std::vector<bool> seen_files(static_cast<std::size_t>(file_count()), false);
  // The store lists names in order, so the files of one folder come
  // together: the folder of the previous name is walked only once.
  std::string_view previous_directory;
  // The view above points into `names`, which stays unchanged throughout the loop. -1 means there
  // is no folder to reuse.
  std::int32_t previous_folder = -1;
  for (const std::string& name : names) {
    if (name.empty()) continue;
    const std::size_t slash = name.rfind('/');
    std::int32_t folder = 0;
    if (slash != std::string::npos) {
      const std::string_view directory(name.data(), slash);
      if (previous_folder >= 0 && directory == previous_directory) {
        folder = previous_folder;
      } else {
        previous_folder = -1;
        // Marks every folder along the path, not just the last, so a parent that holds only
        // subfolders stays unflagged. A marker such as "a/b/" passes through here too, which keeps
        // an empty folder alive.
        if (!walk_folders(directory, &seen_folders, folder)) continue;
        previous_directory = directory;
        previous_folder = folder;
      }
    }
    const std::string_view last = std::string_view(name).substr(slash == std::string::npos ? 0 : slash + 1);
    // A name ending in "/" is a folder marker and names no file.
    if (last.empty()) continue;
    // The zero hash stands until merge_listing supplies the real one; a file already known keeps
    // its own.
    const std::int32_t g = add_or_revive_file(folder, last, content_hash{0, 0});
    if (g < 0) continue;
    if (seen_files.size() <= static_cast<std::size_t>(g))
      seen_files.resize(static_cast<std::size_t>(file_count()), false);
    seen_files[static_cast<std::size_t>(g)] = true;
  }

  // No path names the root, so it ends flagged; its flag affects no query.
  seen_folders.resize(static_cast<std::size_t>(folder_count()), false);
  bool flags_changed = false;
  for (std::int32_t f = 0; f < folder_count(); ++f) {
    const std::int32_t flag = seen_folders[static_cast<std::size_t>(f)] ? 0 : 1;
    if (folder_removed.get(f) != flag) {
      folder_removed.set(f, flag);
      flags_changed = true;
    }
  }
  // A flag that moved is worth saving like any other change.
  if (flags_changed) ++change_count_;

  seen_files.resize(static_cast<std::size_t>(file_count()), false);
  bool removed_any = false;
  for (std::int32_t g = 0; g < file_count(); ++g) {
    if (seen_files[static_cast<std::size_t>(g)]) continue;
    const std::int32_t s = file_states.get(g);
    // A file still uploading may not be in the store's listing yet, so its absence does not mean
    // it is gone.
    if (s == code(FileState::uploading) || s == code(FileState::removed)) continue;
    file_states.set(g, code(FileState::removed));
    removed_any = true;
  }
  if (removed_any) ++change_count_;
}

namespace {

// True for "", "/a", "a/" and "a//b". Testing this up front lets merge_listing treat such a name
// apart from one whose folder is merely unknown.
bool has_empty_component(std::string_view directory) {
  return directory.empty() || directory.front() == '/' || directory.back() == '/' ||
         directory.find("//") != std::string_view::npos;
}

}  // namespace

// Fills the chain from the top folder down, without the root. Flagged folders resolve as well,
// which lets merge_listing revive them. On failure the chain still holds the folders found before
// the missing one, so callers must go by the result.
bool content_index::resolve_folders(std::string_view directory, std::vector<std::int32_t>& chain) const {
  chain.clear();
  std::int32_t folder = 0;
  return for_each_component(directory, [&](std::string_view component) {
    const std::int32_t name_id = folder_name_pool.find(component);
    if (name_id < 0) return false;
    folder = folder_by_name.find(key_of(folder, name_id));
    if (folder < 0) return false;
    chain.push_back(folder);
    return true;
  });
}

std::int32_t content_index::find_listed_file(std::string_view object_name) const {
  const std::size_t slash = object_name.rfind('/');
  if (slash == std::string_view::npos) return find_file(0, object_name);
  std::vector<std::int32_t> chain;
  if (!resolve_folders(object_name.substr(0, slash), chain) || chain.empty()) return -1;
  return find_file(chain.back(), object_name.substr(slash + 1));
}

// Fills in sizes and hashes for files already in the catalogue and returns, sorted and without
// duplicates, the folders of the changed files together with their parents. The three lists run in
// parallel; entries beyond the shortest are ignored.
std::vector<std::int32_t> content_index::merge_listing(const std::vector<std::string>& names,
                                                       const std::vector<std::int64_t>& sizes,
                                                       const std::vector<content_hash>& hashes) {
  std::vector<std::int32_t> changed_folders;
  const std::size_t n = std::min(names.size(), std::min(sizes.size(), hashes.size()));
  std::vector<std::int32_t> chain;
  std::string_view previous_directory;
  std::int32_t previous_folder = -1;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    const std::size_t slash = name.rfind('/');
    std::int32_t folder = 0;
    std::string_view last = name;
    if (slash == std::string::npos) {
      // The chain holds the root itself here, so the loop below clears the flag that
      // apply_listed_names left on it.
      chain.assign(1, 0);
    } else {
      last = std::string_view(name).substr(slash + 1);
      const std::string_view directory(name.data(), slash);
      if (previous_folder >= 0 && directory == previous_directory) {
        // Its folders were revived by the entry before.
        folder = previous_folder;
        // With the chain empty, the loop below revives nothing and `folder` keeps the value just
        // reused.
        chain.clear();
      } else if (has_empty_component(directory)) {
        // Such a name splits into the root with no file name.
        chain.assign(1, 0);
        last = std::string_view();
      } else {
        // Only what the name listing entered is merged: an object that
        // appeared between the two listings adds no folder, no file and no
        // name to the pools.
        previous_folder = -1;
        if (!resolve_folders(directory, chain)) continue;
        previous_directory = directory;
        previous_folder = chain.back();
      }
    }
    for (const std::int32_t f : chain) {
      if (folder_removed.get(f) != 0) {
        folder_removed.set(f, 0);
        ++change_count_;
      }
    }
    if (!chain.empty()) folder = chain.back();
    if (last.empty()) continue;
    const std::int32_t name_id = file_name_pool.find(last);
    if (name_id < 0) continue;
    const std::int32_t g = file_by_name.find(key_of(folder, name_id));
    if (g < 0) continue;

    bool changed = false;
    // A negative size leaves the stored one as it is.
    if (sizes[i] >= 0 && sizes[i] != file_sizes.get(g)) {
      file_sizes.set(g, sizes[i]);
      ++change_count_;
      changed = true;
    }
    if (hashes[i] != file_hashes[static_cast<std::size_t>(g)]) {
      file_hashes[static_cast<std::size_t>(g)] = hashes[i];
      ++change_count_;
      changed = true;
      // The cached copy is named after the old hash and is no longer it.
      if (file_states.get(g) == code(FileState::cached)) {
        file_states.set(g, code(FileState::remote));
        file_percents.set(g, 0);
      }
    }
    if (changed) {
      changed_folders.push_back(folder);
      // The root's parent is the root itself, so a changed root file puts 0 in twice; sort_unique
      // drops the repeat.
      changed_folders.push_back(folder_parent_ids.get(folder));
    }
  }
  sort_unique(changed_folders);
  return changed_folders;
}

// Gives an empty plan when refused, which includes renaming a folder to the name it already has,
// since the lookup then finds the folder itself unflagged. The old tree is left as it is; the plan
// pairs each old id with its new one. With 10 folders and 20 files, renaming folder 4, which holds
// folder 7 and remote file 12, to an unused name gives the target 10, the folders {4,10} and
// {7,11}, and the pair {12,20}.
folder_rename_plan content_index::plan_folder_rename(std::int32_t folder, std::string_view new_name) {
  if (!is_folder(folder) || folder == 0 || !is_valid_name(new_name)) return {};
  const std::int32_t parent = folder_parent_ids.get(folder);
  const std::int32_t name_id = folder_name_pool.intern(new_name);
  std::int32_t target = folder_by_name.find(key_of(parent, name_id));
  if (target < 0) {
    target = add_folder(parent, name_id);
  } else if (folder_removed.get(target) == 0) {
    return {};
  } else {
    folder_removed.set(target, 0);
  }

  // The walk reads the indexes as they are now; what it adds is not visited.
  refresh_child_index();
  // Must come after the target is added. The entries added below make both indexes stale again,
  // but they are not refreshed during the walk, so the offsets and lists read there stay fixed.
  refresh_file_index();
  folder_rename_plan plan;
  plan.target = target;
  std::vector<std::pair<std::int32_t, std::int32_t>> work{{folder, target}};
  while (!work.empty()) {
    std::vector<std::pair<std::int32_t, std::int32_t>> next;
    // The walk goes level by level, so a folder's pair always comes before those of its
    // subfolders.
    plan.folders.insert(plan.folders.end(), work.begin(), work.end());
    for (const auto& pair : work) {
      const std::int32_t old_folder = pair.first;
      const std::int32_t new_folder = pair.second;
      const std::int32_t child_end = child_offsets.get(old_folder + 1);
      for (std::int32_t k = child_offsets.get(old_folder); k < child_end; ++k) {
        const std::int32_t c = child_list.get(k);
        // Folders that are gone stay gone under the new name too.
        if (folder_removed.get(c) != 0) continue;
        next.emplace_back(c, enter_folder(new_folder, folder_name_ids.get(c)));
      }
      const std::int32_t file_end = file_offsets.get(old_folder + 1);
      for (std::int32_t k = file_offsets.get(old_folder); k < file_end; ++k) {
        const std::int32_t g = file_list.get(k);
        // -1 means the file was neither remote nor cached; it gets no pair and stays under the old
        // folder.
        const std::int32_t h = copy_file(g, new_folder, file_name_ids.get(g));
        if (h != -1) plan.pairs.emplace_back(g, h);
      }
    }
    work.swap(next);
  }
  ++change_count_;
  return plan;
}

// True only when the state really changed. Neither this nor the setters below count a change; a
// caller that wants it saved calls increment_change_count.
bool content_index::set_state(std::int32_t file, FileState state) {
  const std::int32_t c = code(state);
  if (!is_file(file) || c < 0 || c > code(FileState::removed) || file_states.get(file) == c) return false;
  file_states.set(file, c);
  return true;
}

void content_index::set_percent(std::int32_t file, std::int32_t percent) {
  if (!is_file(file)) return;
  // Values outside the range are pulled to its ends: 130 is stored as 100 and -5 as 0.
  file_percents.set(file, std::clamp(percent, 0, 100));
}

void content_index::set_size(std::int32_t file, std::uint64_t size) {
  // Sizes are kept below 2^63; nothing real is larger.
  if (!is_file(file) || size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return;
  file_sizes.set(file, static_cast<std::int64_t>(size));
}

// Leaves the state alone, unlike merge_listing, which turns a cached file back to remote when its
// hash changes.
void content_index::set_hash(std::int32_t file, content_hash hash) {
  if (!is_file(file)) return;
  file_hashes[static_cast<std::size_t>(file)] = hash;
}

void content_index::set_thumbnail(std::int32_t file, std::vector<std::uint8_t> png) {
  if (!is_file(file)) return;
  // An empty picture removes the entry instead of storing it, so the map holds only files that
  // have a thumbnail.
  if (png.empty()) {
    file_thumbnails.erase(file);
  } else {
    file_thumbnails[file] = std::move(png);
  }
}

}  // namespace ov
