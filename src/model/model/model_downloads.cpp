#include <memory>
#include <utility>
#include <vector>

#include "model/media/media_types.h"
#include "model/media/thumbnail.h"
#include "model/model/cache_names.h"
#include "model/model/model.h"
#include "model/model/transfer_progress.h"

namespace ov {

namespace {

bool has_hash(const content_hash& hash) { return hash.first != 0 || hash.second != 0; }

bool is_success(int status) { return status >= 200 && status <= 299; }

// What a finished download turned out to be, carried through the checks
// that run on the I/O thread before the file may count as cached.
struct finished_download {
  std::int32_t file = 0;
  std::int64_t id = 0;
  std::uint64_t epoch = 0;
  int status = 0;
  // The hash whose name the file ends under, and the size it must have.
  content_hash hash{0, 0};
  std::uint64_t size = 0;
  // Set when the object changed on the server since it was listed: the
  // file now holds the new object under the old hash's name.
  bool changed = false;
  std::string path;
  // Its place in the report of the download that asked for it.
  report_slot slot;
};

// Only the completion of the file's own download may settle it, and only
// while the file is still downloading: Cancel All, a sign-out or a newer
// download has the last word.
bool still_running(model& m, const finished_download& d) {
  if (!m.catalogue || d.epoch != m.account_epoch || m.running_downloads_epoch != m.account_epoch) return false;
  auto found = m.running_downloads.find(d.file);
  if (found == m.running_downloads.end() || found->second != d.id) return false;
  return m.catalogue->file_state(d.file) == FileState::downloading;
}

void end_running(model& m, const finished_download& d) {
  auto found = m.running_downloads.find(d.file);
  if (found != m.running_downloads.end() && found->second == d.id) m.running_downloads.erase(found);
}

// Cancel All, or a newer download, took the file from this one; an account
// that has gone takes its report along.
void settle_taken_over(model& m, const finished_download& d) {
  if (m.catalogue && d.epoch == m.account_epoch)
    d.slot.failed(m.catalogue->file_name(d.file), failure_reason::cancelled);
}

// A file that does not hold what its name says must not stay a prefix that a
// later download of that name would resume from.
void discard_cache_file(model& m, const std::string& path) {
  m.platform.write_file(path, {}, [](bool) {});
}

void return_to_remote(model& m, const finished_download& d, failure_reason why) {
  d.slot.failed(m.catalogue->file_name(d.file), why);
  end_running(m, d);
  m.catalogue->set_percent(d.file, 0);
  m.catalogue->set_state(d.file, FileState::remote);
  m.catalogue->increment_change_count();
  m.save_catalogue();
  m.notify_file_changed(d.file);
}

void mark_cached(model& m, const finished_download& d) {
  end_running(m, d);
  m.catalogue->set_percent(d.file, 0);
  m.catalogue->set_state(d.file, FileState::cached);
  if (is_success(d.status)) {
    m.catalogue->set_hash(d.file, d.hash);
    if (d.changed) m.catalogue->set_size(d.file, d.size);
    m.make_thumbnail(d.file, d.hash, false);
    m.catalogue->increment_change_count();
    m.save_catalogue();
  }
  m.notify_file_changed(d.file);
  d.slot.done();
}

void move_to_new_name(model& m, const finished_download& d) {
  const std::string target = m.cache_path(d.hash, m.catalogue->file_name(d.file));
  m.platform.rename_file(d.path, target, [poster = m.poster, d](bool moved) {
    poster([d, moved](model& m) {
      // Once another download has the path (or the account is gone), the
      // file is no longer this one's to discard.
      if (!still_running(m, d)) {
        settle_taken_over(m, d);
        return;
      }
      if (moved) {
        mark_cached(m, d);
      } else {
        discard_cache_file(m, d.path);
        return_to_remote(m, d, failure_reason::not_whole);
      }
    });
  });
}

void check_size(model& m, const finished_download& d) {
  m.platform.file_size(d.path, [poster = m.poster, d](unsigned long long size) {
    poster([d, size](model& m) {
      if (!still_running(m, d)) {
        settle_taken_over(m, d);
        return;
      }
      if (size != d.size) {
        if (d.changed) discard_cache_file(m, d.path);
        return_to_remote(m, d, failure_reason::not_whole);
        return;
      }
      if (d.changed) {
        move_to_new_name(m, d);
      } else {
        mark_cached(m, d);
      }
    });
  });
}

void store_thumbnail(model& m, std::int32_t file, const content_hash& hash, std::vector<std::uint8_t> png,
                     std::uint64_t epoch) {
  // The thumbnail belongs to the cached copy it was made from.
  if (!m.catalogue || epoch != m.account_epoch || file >= m.catalogue->file_count()) return;
  if (m.catalogue->file_state(file) != FileState::cached || m.catalogue->file_hash(file) != hash) return;
  m.catalogue->set_thumbnail(file, std::move(png));
  m.notify_file_changed(file);
  m.catalogue->increment_change_count();
  m.save_catalogue();
}

}  // namespace

std::string model::cache_path(const content_hash& hash, const std::string& name) const {
  return cache_file_path(cache_dir, hash, name);
}

void model::post_download_selection(std::vector<std::int32_t> folders, std::vector<std::int32_t> files,
                                    report_reply report) {
  post([folders = std::move(folders), files = std::move(files), report = std::move(report)](model& m) {
    m.download_selection(folders, files, report);
  });
}

void model::download_selection(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                               const report_reply& report) {
  if (!catalogue) return;
  const auto tally = report ? std::make_shared<report_tally>(report, cancel_round) : nullptr;
  // A file listed empty may be a dynamic large object, and one that was
  // listed at another time since it was asked may no longer be the copy
  // kept: the store is asked about such files first.
  const collected_files unknown = catalogue->collect(folders, files, [this](std::int32_t g) {
    const FileState state = catalogue->file_state(g);
    return (state == FileState::remote || state == FileState::cached) && kind_unknown(g);
  });
  const collected_files kept =
      catalogue->mark_downloading(folders, files, [this](std::int32_t g) { return !kind_unknown(g); });
  if (!kept.files.empty()) {
    catalogue->increment_change_count();
    notify_file_states(catalogue->folder_file_pairs(kept.files));
    for (const std::int32_t file : kept.files) start_download(file, report_tally::add(tally));
    save_catalogue();
  }
  if (!unknown.files.empty()) {
    std::vector<report_slot> slots;
    slots.reserve(unknown.files.size());
    for (std::size_t i = 0; i < unknown.files.size(); ++i) slots.push_back(report_tally::add(tally));
    ask_before_use(unknown.files, [files = unknown.files, slots](model& m, const empty_file_statuses& statuses) {
      m.download_asked(files, slots, statuses);
    });
  }
  if (tally) tally->close();
}

void model::start_download(std::int32_t file, const report_slot& slot) {
  if (!catalogue || file < 0 || file >= catalogue->file_count()) return;
  auto record = std::make_shared<transfer_progress>();
  const std::string object = catalogue->file_object_path(file);
  const std::uint64_t size = catalogue->file_size(file);
  const content_hash hash = catalogue->file_hash(file);
  const std::string name = catalogue->file_name(file);
  if (!storage_session) return;

  if (running_downloads_epoch != account_epoch) {
    running_downloads.clear();
    running_downloads_epoch = account_epoch;
  }
  const std::int64_t id = next_request_id();
  running_downloads[file] = id;
  auto done = [poster = poster, file, id, hash, epoch = account_epoch, slot](int status, long long count,
                                                                             openstack::md5_pair etag) {
    poster([file, status, count, etag, hash, id, epoch, slot](model& m) {
      m.finish_download(file, status, count, etag, hash, id, epoch, slot);
    });
  };
  const std::string local = cache_path(hash, name);
  if (const openstack::large_object_facts* large = large_object_of(file)) {
    register_request(id, storage_session->download_large_object(object, local, size, large->tag,
                                                              progress_reporter(poster, file, record, false), done));
    return;
  }
  register_request(id, storage_session->download_object(object, local, size, hash,
                                                    progress_reporter(poster, file, record, false), done));
}

std::function<void(Progress)> model::progress_reporter(const std::function<void(command)>& poster, std::int32_t file,
                                                       std::shared_ptr<transfer_progress> record, bool upload) {
  return [poster, file, record = std::move(record), upload](Progress report) {
    if (!store_progress(*record, report)) return;
    std::weak_ptr<transfer_progress> weak = record;
    poster([file, weak, upload](model& m) {
      if (upload) {
        m.poll_upload_progress(file, weak);
      } else {
        m.poll_download_progress(file, weak);
      }
    });
  };
}

namespace {

void poll_progress(model& m, std::int32_t file, const std::weak_ptr<transfer_progress>& progress, FileState state) {
  if (!m.catalogue) return;
  const std::shared_ptr<transfer_progress> record = progress.lock();
  if (!record) return;
  const Progress counters = take_progress(*record);
  if (m.catalogue->file_state(file) != state) return;
  const auto percent = progress_percent(counters);
  if (!percent) return;
  m.catalogue->set_percent(file, *percent);
  m.notify_progress(file, *percent);
}

}  // namespace

void model::poll_download_progress(std::int32_t file, const std::weak_ptr<transfer_progress>& progress) {
  poll_progress(*this, file, progress, FileState::downloading);
}

void model::poll_upload_progress(std::int32_t file, const std::weak_ptr<transfer_progress>& progress) {
  poll_progress(*this, file, progress, FileState::uploading);
}

void model::finish_download(std::int32_t file, int status, long long count, content_hash reply_hash,
                            content_hash expected_hash, std::int64_t id, std::uint64_t epoch, const report_slot& slot) {
  // First of all, whatever follows: the request is over.
  forget_request(id);
  finished_download d;
  d.file = file;
  d.id = id;
  d.epoch = epoch;
  d.status = status;
  d.slot = slot;
  if (!still_running(*this, d)) {
    // A cancelled download is over too, whoever has the file now.
    if (catalogue && epoch == account_epoch) end_running(*this, d);
    settle_taken_over(*this, d);
    return;
  }
  if (!is_success(status) && status != 304) {
    return_to_remote(*this, d, download_failure(status, slot.cancel_came(cancel_round)));
    return;
  }
  const std::string name = catalogue->file_name(file);
  d.path = cache_path(expected_hash, name);
  d.changed = is_success(status) && has_hash(reply_hash) && reply_hash != expected_hash;
  d.hash = d.changed ? reply_hash : expected_hash;
  if (d.changed) {
    // Only a whole reply holds the new object; a ranged one was appended to
    // the old object's first part.
    if (status != 200 || count < 0) {
      discard_cache_file(*this, d.path);
      return_to_remote(*this, d, failure_reason::not_whole);
      return;
    }
    d.size = static_cast<std::uint64_t>(count);
  } else {
    d.size = catalogue->file_size(file);
  }
  check_size(*this, d);
}

void model::make_thumbnail(std::int32_t file, content_hash hash, bool skip_platform) {
  if (!catalogue || hash.first == 0 || file < 0 || file >= catalogue->file_count()) return;
  const std::string name = catalogue->file_name(file);
  const FileType kind = media_kind_of(name);
  const std::string path = cache_path(hash, name);
  const std::uint64_t epoch = account_epoch;
  if (!skip_platform) {
    const bool taken =
        platform.make_native_thumbnail(path, kind, [poster = poster, file, hash, epoch](std::vector<std::uint8_t> png) {
          poster([file, hash, epoch, png = std::move(png)](model& m) mutable {
            if (png.empty()) {
              if (m.catalogue && epoch == m.account_epoch) m.make_thumbnail(file, hash, true);
              return;
            }
            store_thumbnail(m, file, hash, std::move(png), epoch);
          });
        });
    if (taken) return;
  }
  if (kind != FileType::image) return;
  // The file is read whole, so its size is looked at first; the read starts
  // from the model thread, where the platform is sure to be there.
  platform.file_size(path, [poster = poster, file, hash, epoch, path](unsigned long long size) {
    if (size > thumbnail_max_file_bytes) return;
    poster([file, hash, epoch, path](model& m) {
      if (!m.catalogue || epoch != m.account_epoch) return;
      // The answer comes on the thumbnail thread and goes on to the model
      // from there.
      load_thumbnail(path, m.platform, m.thumbnails,
                     [poster = m.poster, file, hash, epoch](std::vector<std::uint8_t> png) {
                       if (png.empty()) return;
                       poster([file, hash, epoch, png = std::move(png)](model& m) mutable {
                         store_thumbnail(m, file, hash, std::move(png), epoch);
                       });
                     });
    });
  });
}

void model::refresh_thumbnail(std::int32_t file) {
  if (!catalogue || file < 0 || file >= catalogue->file_count()) return;
  make_thumbnail(file, catalogue->file_hash(file), true);
}

}  // namespace ov
