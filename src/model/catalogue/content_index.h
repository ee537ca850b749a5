#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/catalogue/key_map.h"
#include "model/catalogue/packed_vector.h"
#include "model/catalogue/records.h"
#include "model/catalogue/string_pool.h"
#include "services/platform/file_types.h"

namespace ov {

// The single picture of every folder and file of the signed-in account, as
// bit-packed columns. Folders and files are numbered densely from 0 in the
// order they were first added; ids are never reused and nothing is deleted:
// a folder that is gone is flagged removed, a file that is gone gets the state
// removed. Folder 0 is the root, named "".
//
// Belongs to the model thread: even the queries refresh cached indexes, so
// none of it may run on another thread.
class content_index {
 public:
  content_index();

  std::int32_t folder_count() const { return folder_name_ids.count; }
  std::int32_t file_count() const { return file_folder_ids.count; }

  // Moved by every change that is worth saving; the save guard compares it
  // with the value it last wrote.
  std::int32_t change_count() const { return change_count_; }
  // For the model's own changes through the setters (a finished transfer).
  void increment_change_count() { ++change_count_; }

  // ---- queries ----
  DirectoriesDetail child_folders(std::int32_t folder);
  FilesDetail folder_files(std::int32_t folder);
  file_record describe_file(std::int32_t file) const;
  std::vector<std::string> folder_names(const std::vector<std::int32_t>& name_ids) const;
  std::vector<std::string> file_names(const std::vector<std::int32_t>& name_ids) const;
  std::string folder_name(std::int32_t folder) const;
  std::int32_t folder_name_id(std::int32_t folder) const;
  std::pair<std::int32_t, std::string> folder_entry(std::int32_t folder) const;
  std::int32_t folder_parent(std::int32_t folder) const;
  bool folder_is_removed(std::int32_t folder) const;
  std::string file_name(std::int32_t file) const;
  std::int32_t file_name_id(std::int32_t file) const;
  std::int32_t file_folder(std::int32_t file) const;
  std::uint64_t file_size(std::int32_t file) const;
  FileState file_state(std::int32_t file) const;
  content_hash file_hash(std::int32_t file) const;
  std::int32_t find_file(std::int32_t folder, std::string_view name) const;
  // The file of an object's whole name ("a/b/c.txt"), or -1; adds nothing.
  std::int32_t find_listed_file(std::string_view object_name) const;
  std::vector<std::int32_t> files_in_state(FileState state) const;
  std::vector<FileState> states_of(const std::vector<std::int32_t>& files) const;
  std::vector<std::int32_t> folders_of(const std::vector<std::int32_t>& files) const;
  std::vector<std::int32_t> ancestors_of(const std::vector<std::int32_t>& folders) const;
  std::vector<std::pair<std::int32_t, std::int32_t>> folder_file_pairs(const std::vector<std::int32_t>& files) const;
  std::vector<std::int32_t> subtree_folders(const std::vector<std::int32_t>& folders);
  collected_files collect(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                          const std::function<bool(std::int32_t)>& predicate);
  std::vector<std::int32_t> ancestors(std::int32_t folder) const;
  std::string folder_path(std::int32_t folder) const;
  std::string file_path(std::int32_t file) const;
  std::string folder_object_path(std::int32_t folder) const;
  std::string file_object_path(std::int32_t file) const;
  bool folder_is_empty(std::int32_t folder);

  // ---- changes ----
  std::int32_t add_folder(std::int32_t parent, std::int32_t name_id);
  std::int32_t find_or_add_folder(std::int32_t parent, std::string_view name);
  std::int32_t add_or_revive_file(std::int32_t folder, std::string_view name, content_hash hash);
  std::int32_t copy_file(std::int32_t source, std::int32_t folder, std::int32_t name_id);
  std::int32_t add_file_copy(std::int32_t file, std::string_view new_name);
  std::pair<std::int32_t, std::string> split_path(std::string_view path);
  // Marks in `seen` (grown as needed, one entry per folder id) every folder
  // that a component of the path names.
  std::pair<std::int32_t, std::string> split_path_marking(std::string_view path, std::vector<bool>& seen);
  std::int32_t mark_file_removed(std::int32_t file);
  void set_folder_removed(std::int32_t folder);
  collected_files mark_deleting(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files);
  // Of the files that `also` (when given) holds true for.
  collected_files mark_downloading(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                                   const std::function<bool(std::int32_t)>& also = nullptr);
  std::vector<std::int32_t> reset_downloading();
  std::vector<std::int32_t> remove_uploading();
  void apply_listed_names(const std::vector<std::string>& names);
  std::vector<std::int32_t> merge_listing(const std::vector<std::string>& names, const std::vector<std::int64_t>& sizes,
                                          const std::vector<content_hash>& hashes);
  folder_rename_plan plan_folder_rename(std::int32_t folder, std::string_view new_name);
  bool set_state(std::int32_t file, FileState state);
  void set_percent(std::int32_t file, std::int32_t percent);
  void set_size(std::int32_t file, std::uint64_t size);
  void set_hash(std::int32_t file, content_hash hash);
  void set_thumbnail(std::int32_t file, std::vector<std::uint8_t> png);

  // ---- the catalogue block of the catalogue file ----
  std::uint64_t serialized_size() const;
  // Writes exactly serialized_size() bytes and returns their number.
  std::uint64_t serialize(std::uint8_t* destination) const;
  // Fills this catalogue from a catalogue block and returns the bytes it
  // took. On any inconsistency it returns 0 and the catalogue holds the root
  // only.
  std::size_t deserialize(std::uint64_t version, const std::uint8_t* source, std::size_t length);

 private:
  bool is_folder(std::int32_t folder) const { return folder >= 0 && folder < folder_count(); }
  bool is_file(std::int32_t file) const { return file >= 0 && file < file_count(); }
  static std::uint64_t key_of(std::int32_t container, std::int32_t name_id) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(container)) << 32) |
           static_cast<std::uint32_t>(name_id);
  }
  static bool is_valid_name(std::string_view name);

  void rebuild_child_index();
  void rebuild_file_index();
  void refresh_child_index() {
    if (child_index_stamp != layout_count_) rebuild_child_index();
  }
  void refresh_file_index() {
    if (file_index_stamp != layout_count_) rebuild_file_index();
  }
  bool file_is_visible(std::int32_t file) const;
  // The folder under parent named by name id, added when absent and revived
  // when flagged; counts a change only when something changed.
  std::int32_t enter_folder(std::int32_t parent, std::int32_t name_id);
  // Enters every component of a directory path (no trailing "/"); false at
  // an empty component.
  bool walk_folders(std::string_view directory, std::vector<bool>* seen, std::int32_t& folder);
  std::pair<std::int32_t, std::string> walk_path(std::string_view path, std::vector<bool>* seen);
  std::int32_t append_file(std::int32_t folder, std::int32_t name_id, content_hash hash, std::uint64_t size,
                           FileState state, const std::vector<std::uint8_t>* thumbnail);
  std::int32_t remove_folder_upward(std::int32_t folder);
  collected_files mark_selection(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                                 const std::function<bool(std::int32_t)>& predicate, FileState state);
  std::vector<std::int32_t> move_all(FileState from, FileState to);
  // Folder ids of a folder path whose folders all exist, without adding
  // anything; empty with ok false when one is missing.
  bool resolve_folders(std::string_view directory, std::vector<std::int32_t>& chain) const;
  std::size_t read_block(const std::uint8_t* source, std::size_t length);

  std::int32_t change_count_ = 0;
  // The indexes depend only on which folders and files exist, so they are
  // stamped with the number of additions rather than with every change: a
  // run of removals never rebuilds them.
  std::int32_t layout_count_ = 0;
  std::int32_t child_index_stamp = -1;
  std::int32_t file_index_stamp = -1;
  packed_vector child_offsets;
  packed_vector child_list;
  packed_vector file_offsets;
  packed_vector file_list;
  // Per folder, where in its file list the last emptiness test found a shown
  // file; the next test starts there, so removing a folder's files one by one
  // stays linear in their number.
  std::vector<std::int32_t> file_scan_start;
  packed_vector child_counts;
  packed_vector file_counts;
  packed_vector folder_removed;
  packed_vector folder_parent_ids;
  packed_vector folder_name_ids;
  string_pool folder_name_pool;
  key_map folder_by_name;
  packed_vector file_folder_ids;
  packed_vector64 file_sizes;
  packed_vector file_name_ids;
  packed_vector file_states;
  packed_vector file_percents;
  string_pool file_name_pool;
  std::vector<content_hash> file_hashes;
  key_map file_by_name;
  // Few files have a thumbnail, so only those that do take room.
  std::unordered_map<std::int32_t, std::vector<std::uint8_t>> file_thumbnails;
};

}  // namespace ov
