#include "desktop/explorer/upload_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace ov {

namespace {

namespace fs = std::filesystem;

enum class entry_kind { none, file, folder, link, special };

entry_kind kind_of(const std::string& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0) return entry_kind::none;
  if (S_ISLNK(own.st_mode)) return entry_kind::link;
  if (S_ISDIR(own.st_mode)) return entry_kind::folder;
  if (S_ISREG(own.st_mode)) return entry_kind::file;
  // Devices, pipes and sockets are nothing to upload.
  return entry_kind::special;
}

refused_upload::reason refusal_of(entry_kind kind) {
  switch (kind) {
    case entry_kind::link:
      return refused_upload::reason::link;
    case entry_kind::folder:
      return refused_upload::reason::folder;
    case entry_kind::special:
      return refused_upload::reason::not_regular_file;
    default:
      return refused_upload::reason::missing;
  }
}

std::string canonical_of(const std::string& path) {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  return error ? std::string() : canonical.string();
}

std::string parent_of(const std::string& canonical) {
  const auto slash = canonical.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return canonical.substr(0, slash);
}

// The part of path below root, when path lies below root + "/". The root
// "/" (also spelled as the empty root) is not given a second "/".
std::optional<std::string> below(const std::string& root, const std::string& path) {
  const std::string prefix = root.empty() || root == "/" ? std::string("/") : root + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

// Every file and folder below a canonical folder, not the folder itself.
// Links are skipped, not followed: they may lead anywhere on the disk, back
// into the walked folder included, and their targets would not lie below the
// folder. Hidden entries (names starting with ".") are skipped with what is
// in them. Since nothing is reached through a link, every path is canonical.
void walk_below(const std::string& folder, const std::function<void(const std::string&, entry_kind)>& visit) {
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    const entry_kind kind = kind_of(path);
    if (!name.empty() && name[0] == '.') {
      if (kind == entry_kind::folder) it.disable_recursion_pending();
      continue;
    }
    if (kind == entry_kind::file || kind == entry_kind::folder) visit(path, kind);
  }
}

void sort_unique(std::vector<std::string>& paths) {
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
}

}  // namespace

std::size_t common_prefix_length(const std::string& a, const std::string& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  std::size_t common = 0;
  while (common < shorter && a[common] == b[common]) ++common;
  const auto slash = a.rfind('/', common == 0 ? 0 : common - 1);
  if (common == 0 || slash == std::string::npos) return 0;
  return slash + 1;
}

void add_relative_entry(const std::string& base, const std::string& walked, std::vector<std::string>& files,
                        std::vector<std::string>& folders) {
  if (walked.compare(0, base.size(), base) != 0) return;
  const std::string canonical = canonical_of(walked);
  if (canonical.empty()) return;
  auto relative = below(base, canonical);
  if (!relative) return;
  const entry_kind kind = kind_of(canonical);
  if (kind == entry_kind::folder) {
    folders.push_back(std::move(*relative));
  } else if (kind == entry_kind::file) {
    files.push_back(std::move(*relative));
  }
}

upload_tree_lists folder_upload_lists(const std::string& directory) {
  upload_tree_lists lists;
  // Walked from its canonical path, so that a folder reached through a
  // linked parent still lies below its own canonical parent.
  const std::string folder = canonical_of(directory);
  if (folder.empty() || kind_of(folder) != entry_kind::folder) return lists;
  const std::string base = parent_of(folder);
  add_relative_entry(base, folder, lists.files, lists.folders);
  walk_below(folder,
             [&](const std::string& path, entry_kind) { add_relative_entry(base, path, lists.files, lists.folders); });
  sort_unique(lists.files);
  sort_unique(lists.folders);
  lists.root = base == "/" ? std::string() : base;
  return lists;
}

drop_uploads drop_upload_lists(const std::vector<std::string>& dropped) {
  drop_uploads out;
  // The local folder each upload is rooted in, by its position in out.trees.
  std::map<std::string, std::size_t> tree_of_parent;
  std::set<std::string> items;
  // The name each kept item uploads as, and whether it is a folder.
  std::map<std::string, entry_kind> names;
  for (const std::string& path : dropped) {
    if (path.empty()) continue;
    const entry_kind kind = kind_of(path);
    const bool wanted = kind == entry_kind::file || kind == entry_kind::folder;
    const std::string canonical = wanted ? canonical_of(path) : std::string();
    if (canonical.empty()) {
      // One that went meanwhile counts as gone.
      out.refused.push_back({path, refusal_of(wanted ? entry_kind::none : kind)});
      continue;
    }
    if (!items.insert(canonical).second) continue;
    const std::string parent = parent_of(canonical);
    const std::string root = parent == "/" ? std::string() : parent;
    const auto item_name = below(root, canonical);
    if (item_name) {
      const auto [named, fresh] = names.emplace(*item_name, kind);
      if (!fresh) {
        out.refused.push_back({path, named->second == entry_kind::folder ? refused_upload::reason::same_name_folder
                                                                         : refused_upload::reason::same_name_file});
        continue;
      }
    }
    const auto [at, added] = tree_of_parent.emplace(parent, out.trees.size());
    if (added) out.trees.push_back(upload_tree_lists{root, {}, {}});
    upload_tree_lists& tree = out.trees[at->second];
    if (kind == entry_kind::file) {
      if (item_name) tree.files.push_back(*item_name);
      continue;
    }
    // The folder "/" itself has no name to upload as; what is in it has.
    if (item_name) tree.folders.push_back(*item_name);
    walk_below(canonical, [&](const std::string& entry, entry_kind what) {
      if (auto relative = below(root, entry))
        (what == entry_kind::folder ? tree.folders : tree.files).push_back(*relative);
    });
  }
  for (upload_tree_lists& tree : out.trees) {
    sort_unique(tree.files);
    sort_unique(tree.folders);
  }
  return out;
}

chosen_files chosen_upload_files(const std::vector<std::string>& chosen) {
  chosen_files out;
  for (const std::string& path : chosen) {
    if (path.empty()) continue;
    const entry_kind kind = kind_of(path);
    std::string canonical = kind == entry_kind::file ? canonical_of(path) : std::string();
    if (!canonical.empty() && kind_of(canonical) == entry_kind::file) {
      out.files.push_back(std::move(canonical));
    } else {
      out.refused.push_back({path, refusal_of(kind == entry_kind::file ? entry_kind::none : kind)});
    }
  }
  return out;
}

}  // namespace ov
