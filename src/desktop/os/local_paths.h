#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ov {

// Calls visit with the path of every file below the directory, spelled with
// "/" separators. Links to directories are not followed, so a loop of links
// cannot trap the walk; links to files count as files. Hidden entries (names
// starting with ".") are skipped unless include_hidden is set. Entries of one
// directory come in byte order of their names.
void for_each_file_below(const std::string& directory, bool include_hidden,
                         const std::function<void(const std::string&)>& visit);

// Replaces, in order, every path that names a directory by the files below it
// (hidden ones left out); every other path is passed on unchanged, whether or
// not it exists.
std::vector<std::string> expand_local_paths(const std::vector<std::string>& paths);

}  // namespace ov
