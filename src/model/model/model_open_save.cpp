#include <algorithm>
#include <unordered_set>
#include <utility>

#include "model/media/media_types.h"
#include "model/model/cache_names.h"
#include "model/model/model.h"
#include "model/model/name_rules.h"

namespace ov {

std::vector<cached_file> collect_cached_files(const content_index& catalogue, const std::vector<std::int32_t>& files) {
  std::vector<cached_file> out;
  for (const std::int32_t g : files) {
    const content_hash hash = catalogue.file_hash(g);
    if (catalogue.file_size(g) == 0 || (hash.first == 0 && hash.second == 0)) continue;
    out.push_back({catalogue.file_path(g), catalogue.file_name(g), hash});
  }
  return out;
}

void model::post_open_file(std::int32_t file, open_reply reply) {
  post([file, reply = std::move(reply)](model& m) { m.open_file(file, reply); });
}

void model::open_file(std::int32_t file, const open_reply& reply) {
  if (!catalogue) return;
  if (!kind_unknown(file)) {
    open_cached_copy(file, reply);
    return;
  }
  // A copy of a dynamic large object listed at another time since it was
  // asked is opened only while the store still serves what it holds; one
  // that the store did not answer for is opened as it was kept.
  ask_before_use({file}, [file, reply](model& m, const empty_file_statuses&) {
    if (m.catalogue && file < m.catalogue->file_count() && m.catalogue->file_state(file) == FileState::cached) {
      m.open_cached_copy(file, reply);
      return;
    }
    const FileType kind = m.catalogue ? media_kind_of(m.catalogue->file_name(file)) : FileType::other;
    post_to_ui(m.ui_callback, [reply, kind] { reply(kind, std::string()); });
  });
}

void model::open_cached_copy(std::int32_t file, const open_reply& reply) {
  const std::string name = catalogue->file_name(file);
  const std::string cached = cache_file_path(cache_dir, catalogue->file_hash(file), name);
  const FileType kind = media_kind_of(name);
  const std::string opened = opened_file_path(platform.data_dir, file, name);
  if (kind == FileType::other || opened.empty()) {
    // Not opened at all: no copy is made, and no path is handed out.
    post_to_ui(ui_callback, [reply, kind] { reply(kind, std::string()); });
    return;
  }
  // Another program is handed a read-only copy under the file's own name:
  // it shows the name, not the hash, and whatever it might write never
  // reaches the cached bytes. Sign-out waits for the copy before clearing.
  begin_local_write();
  platform.copy_read_only(cached, opened, [poster = poster, reply, kind, opened, epoch = account_epoch](bool copied) {
    poster([reply, kind, opened, epoch, copied](model& m) {
      m.end_local_write();
      const bool open = copied && epoch == m.account_epoch;
      post_to_ui(m.ui_callback, [reply, kind, path = open ? opened : std::string()] { reply(kind, path); });
    });
  });
}

void model::save_files(const std::string& directory, const std::vector<std::int32_t>& folders,
                       const std::vector<std::int32_t>& files, save_reply reply) {
  if (!catalogue || directory.empty()) return;
  // The store is asked first about the files whose kind it has yet to tell
  // (download_selection says why); one it does not answer for is taken as
  // it was kept.
  const collected_files unknown = catalogue->collect(folders, files, [this](std::int32_t g) {
    const FileState state = catalogue->file_state(g);
    return (state == FileState::remote || state == FileState::cached) && kind_unknown(g);
  });
  if (unknown.files.empty()) {
    copy_saved_files(directory, folders, files, reply);
    return;
  }
  ask_before_use(unknown.files, [directory, folders, files, reply = std::move(reply)](model& m,
                                                                                  const empty_file_statuses&) {
    if (m.catalogue) m.copy_saved_files(directory, folders, files, reply);
  });
}

void model::copy_saved_files(const std::string& directory, const std::vector<std::int32_t>& folders,
                             const std::vector<std::int32_t>& files, const save_reply& reply) {
  const auto saved_or_told = [this](std::int32_t g) {
    const FileState state = catalogue->file_state(g);
    return state == FileState::cached || state == FileState::remote || state == FileState::downloading;
  };
  collected_files found = catalogue->collect(folders, files, saved_or_told);
  found.files.erase(std::unique(found.files.begin(), found.files.end()), found.files.end());
  // Only cached files are copied out; the person is told which of the rest
  // were left out, so that a save of such files alone does not look done.
  save_report report;
  const auto not_cached = std::stable_partition(found.files.begin(), found.files.end(), [this](std::int32_t g) {
    return catalogue->file_state(g) == FileState::cached;
  });
  for (auto g = not_cached; g != found.files.end(); ++g) report.not_downloaded.push_back(catalogue->file_path(*g));
  std::sort(report.not_downloaded.begin(), report.not_downloaded.end());
  found.files.erase(not_cached, found.files.end());
  std::vector<cached_file> cached = collect_cached_files(*catalogue, found.files);
  std::sort(cached.begin(), cached.end(), [](const cached_file& a, const cached_file& b) { return a.path < b.path; });

  // Stored names become local paths: whatever they hold, each target is a
  // plain path below the chosen folder, and two names that come to the same
  // target give it once; the others are reported as not saved.
  std::vector<std::string> targets;
  std::vector<std::string> sources;
  std::vector<std::string> stored;
  std::unordered_set<std::string> taken;
  for (const cached_file& f : cached) {
    std::string target = local_relative_path(f.path);
    if (target.empty() || !stays_under(directory, target) || !taken.insert(target).second) {
      report.failed.push_back(f.path);
      continue;
    }
    targets.push_back(std::move(target));
    sources.push_back(cache_file_path(cache_dir, f.hash, f.name));
    stored.push_back(f.path);
  }
  if (targets.empty()) {
    if (reply) reply(report);
    return;
  }
  platform.copy_files(directory, targets, sources,
                      [poster = poster, targets, stored, report, reply](
                          const std::vector<std::string>& saved) mutable {
                        for (std::size_t i = 0; i < targets.size(); ++i) {
                          const std::string placed = i < saved.size() ? saved[i] : std::string();
                          if (placed.empty()) {
                            report.failed.push_back(stored[i]);
                            continue;
                          }
                          ++report.saved;
                          if (placed != targets[i]) ++report.renamed;
                        }
                        if (!reply) return;
                        std::sort(report.failed.begin(), report.failed.end());
                        poster([report = std::move(report), reply = std::move(reply)](model&) { reply(report); });
                      });
}

}  // namespace ov
