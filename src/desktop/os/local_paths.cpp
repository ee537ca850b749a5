#include "desktop/os/local_paths.h"

#include <algorithm>
#include <memory>

#include <dirent.h>
#include <sys/stat.h>

namespace ov {

namespace {

struct dir_closer {
  void operator()(DIR* d) const { closedir(d); }
};

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dropped or chosen link to a folder is not walked, like the links found
// inside a folder: it may lead anywhere on the disk, back into the tree
// itself included. A trailing "/" asks the system to resolve the link, so it
// is looked at without one.
bool is_linked_directory(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat own {};
  return ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && is_directory(path);
}

}  // namespace

void for_each_file_below(const std::string& directory, bool include_hidden,
                         const std::function<void(const std::string&)>& visit) {
  std::string root = directory;
  while (root.size() > 1 && root.back() == '/') root.pop_back();

  // An explicit stack instead of recursion: a deep tree cannot exhaust the
  // I/O thread's stack. Sub-directories are pushed in reverse so that they
  // are walked in name order.
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    std::string current = std::move(pending.back());
    pending.pop_back();

    std::unique_ptr<DIR, dir_closer> handle(opendir(current.c_str()));
    if (!handle) continue;
    std::vector<std::string> names;
    while (dirent* entry = readdir(handle.get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!include_hidden && name[0] == '.') continue;
      names.push_back(std::move(name));
    }
    handle.reset();
    std::sort(names.begin(), names.end());

    const std::string prefix = current == "/" ? current : current + "/";
    std::vector<std::string> subdirectories;
    for (const std::string& name : names) {
      std::string path = prefix + name;
      struct stat own {};
      if (::lstat(path.c_str(), &own) != 0) continue;
      if (S_ISDIR(own.st_mode)) {
        subdirectories.push_back(std::move(path));
        continue;
      }
      struct stat target {};
      if (S_ISLNK(own.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        visit(path);
      } else if (S_ISREG(own.st_mode)) {
        visit(path);
      }
    }
    for (auto it = subdirectories.rbegin(); it != subdirectories.rend(); ++it) pending.push_back(std::move(*it));
  }
}

std::vector<std::string> expand_local_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> expanded;
  for (const std::string& path : paths) {
    if (!path.empty() && is_linked_directory(path)) continue;
    if (!path.empty() && is_directory(path)) {
      for_each_file_below(path, false, [&expanded](const std::string& file) { expanded.push_back(file); });
    } else {
      expanded.push_back(path);
    }
  }
  return expanded;
}

}  // namespace ov
