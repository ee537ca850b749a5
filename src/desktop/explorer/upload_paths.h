#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ov {

// Local paths are UTF-8 byte strings with "/" between components, as the
// system's canonical paths spell them; every length here counts bytes.

// The length of the longest common prefix of a and b that ends with "/",
// that "/" included; 0 when the common prefix holds none. When one path
// is a prefix of the other, the common prefix is the shorter one.
std::size_t common_prefix_length(const std::string& a, const std::string& b);

// A path chosen or dropped for upload that is not uploaded, and why.
struct refused_upload {
  // same_name_file, same_name_folder: an item dropped earlier in the same
  // drop, a file or a folder, has the name this one would upload as.
  enum class reason { not_regular_file, link, folder, missing, same_name_file, same_name_folder };
  std::string path;
  reason why;
};

// What an upload of local files and folders into one Kelvo folder takes:
// the local root, and the files and folders below it as paths relative to
// it, sorted byte-wise and without duplicates.
struct upload_tree_lists {
  std::string root;
  std::vector<std::string> files;
  std::vector<std::string> folders;
};

// One walked entry of a folder upload: when its canonical path lies below
// the base, the part after the base goes into the folders or the files.
void add_relative_entry(const std::string& base, const std::string& walked, std::vector<std::string>& files,
                        std::vector<std::string>& folders);

// A local folder chosen for upload: the root is its parent, and the lists
// hold the folder itself, everything below it, and the files in it.
upload_tree_lists folder_upload_lists(const std::string& directory);

// Local files and folders dropped together onto one Kelvo folder, in the
// order they were dropped. Each dropped item lands in that folder under its
// own name, whatever local folder it came from: a file as its file name, a
// folder as its name with everything below it. So there is one upload per
// local folder the items came from, rooted there, in the order of the first
// item from each. An item dropped twice counts once; a second item of a name
// already in the drop would merge into the first, and is refused. The
// refused paths are in the order they were dropped.
struct drop_uploads {
  std::vector<upload_tree_lists> trees;
  std::vector<refused_upload> refused;
};
drop_uploads drop_upload_lists(const std::vector<std::string>& dropped);

// Files chosen in the upload-files dialog, with the checks a dropped file
// gets: only regular files that are not links, by their canonical paths, in
// the order chosen; the rest (links, pipes, devices, folders, what has gone)
// is refused.
struct chosen_files {
  std::vector<std::string> files;
  std::vector<refused_upload> refused;
};
chosen_files chosen_upload_files(const std::vector<std::string>& chosen);

}  // namespace ov
