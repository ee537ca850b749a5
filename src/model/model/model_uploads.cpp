#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "model/media/media_types.h"
#include "model/model/cache_names.h"
#include "model/model/model.h"
#include "model/model/name_rules.h"
#include "model/model/transfer_progress.h"

namespace ov {

namespace {

bool has_hash(const content_hash& hash) { return hash.first != 0 || hash.second != 0; }

// The name part of a local path; the content type goes by its extension, and
// a dot in a directory name must not count as one.
std::string local_name(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The store kept what it held: so does the entry, an existing one its old
// values, a new name's going with `size` left shown.
void keep_what_the_store_holds(model& m, const model::upload_ticket& t, std::uint64_t size) {
  if (t.existed) {
    m.catalogue->set_state(t.file, t.previous_state);
    m.catalogue->set_size(t.file, t.previous_size);
    m.catalogue->set_hash(t.file, t.previous_hash);
    m.catalogue->set_thumbnail(t.file, t.previous_thumbnail);
  } else {
    m.catalogue->set_state(t.file, FileState::removed);
    m.catalogue->set_size(t.file, size);
    m.catalogue->set_hash(t.file, content_hash{0, 0});
  }
}

// Stands for an upload while the size of its file is looked at, so that it
// is a running request from the start, which "Cancel All" stops.
class size_check final : public CancellationToken {
 public:
  void cancel() override { cancelled = true; }
  std::atomic<bool> cancelled{false};
};

void settle_upload(model& m, const model::upload_ticket& t) {
  m.catalogue->set_percent(t.file, 0);
  m.notify_file_changed(t.file);
  m.catalogue->increment_change_count();
  m.save_catalogue();
}

// When the platform left no copy of the bytes it sent (it could not write
// one), the file is copied now; the copy is kept only when it holds what was
// sent: the size and the digest the store reported, read while the file did
// not change.
void copy_into_cache(model& m, const model::upload_ticket& t, std::uint64_t size, const content_hash& md5) {
  m.platform.copy_verified_file(t.local_path, m.cache_path(md5, t.name), size, md5,
                                [poster = m.poster, t, md5](bool copied) {
    if (!copied) return;
    poster([t, md5](model& m) {
      // Meanwhile the entry may have moved on (another upload, a download,
      // a delete): the copy then belongs to nobody.
      if (!m.catalogue || t.epoch != m.account_epoch || t.file >= m.catalogue->file_count()) return;
      if (m.catalogue->file_state(t.file) != FileState::remote || m.catalogue->file_hash(t.file) != md5) return;
      m.catalogue->set_state(t.file, FileState::cached);
      if (t.no_thumbnail) m.make_thumbnail(t.file, md5, false);
      m.notify_file_changed(t.file);
      m.catalogue->increment_change_count();
      m.save_catalogue();
    });
  });
}

}  // namespace

void model::post_upload_file(std::int32_t folder, std::string name, std::string local_path,
                             std::vector<std::uint8_t> thumbnail, report_reply report) {
  post([folder, name = std::move(name), local_path = std::move(local_path), thumbnail = std::move(thumbnail),
        report = std::move(report)](model& m) mutable {
    auto tally = report ? std::make_shared<report_tally>(std::move(report), m.cancel_round) : nullptr;
    m.upload_file(folder, name, local_path, std::move(thumbnail), report_tally::add(tally));
    if (tally) tally->close();
  });
}

void model::upload_file(std::int32_t folder, const std::string& name, const std::string& local_path,
                        std::vector<std::uint8_t> thumbnail, const report_slot& slot) {
  // What is not sent at all (a name no object may have, a file busy with
  // another transfer) was never the store's to refuse.
  if (!catalogue || !is_acceptable_name(name)) {
    slot.done();
    return;
  }
  upload_ticket ticket;
  ticket.slot = slot;
  ticket.file = catalogue->find_file(folder, name);
  if (ticket.file >= 0) {
    const FileState state = catalogue->file_state(ticket.file);
    if (state == FileState::downloading || state == FileState::uploading || state == FileState::deleting) {
      slot.done();
      return;
    }
    const file_record before = catalogue->describe_file(ticket.file);
    ticket.existed = true;
    ticket.previous_state = before.state;
    ticket.previous_size = before.size;
    ticket.previous_hash = before.hash;
    ticket.previous_thumbnail = before.thumbnail;
  } else {
    ticket.file = catalogue->add_or_revive_file(folder, name, content_hash{0, 0});
    if (ticket.file < 0) {
      slot.done();
      return;
    }
  }
  ticket.no_thumbnail = thumbnail.empty();
  catalogue->set_state(ticket.file, FileState::uploading);
  catalogue->set_percent(ticket.file, 0);
  catalogue->set_thumbnail(ticket.file, std::move(thumbnail));
  catalogue->increment_change_count();

  const std::string object = catalogue->file_object_path(ticket.file);
  notify_file_added(ticket.file, -1);
  if (!storage_session) {
    slot.done();
    return;
  }

  ticket.epoch = account_epoch;
  ticket.local_path = local_path;
  ticket.name = name;
  ticket.object = object;
  const unsigned long long limit = limits_of_store().max_file_size;
  if (limit == 0) {
    send_upload(std::move(ticket));
    return;
  }
  // The store would refuse a larger file after it had been read and sent
  // in part: it is refused here, in the store's words.
  ticket.id = next_request_id();
  auto check = std::make_shared<size_check>();
  register_request(ticket.id, check);
  platform.file_size(local_path, [poster = poster, ticket = std::move(ticket), limit, check](unsigned long long size) {
    poster([ticket, limit, size, check](model& m) {
      if (!m.catalogue || ticket.epoch != m.account_epoch || ticket.file >= m.catalogue->file_count() ||
          m.catalogue->file_state(ticket.file) != FileState::uploading) {
        m.forget_request(ticket.id);
        return;
      }
      if (check->cancelled || size > limit) {
        m.forget_request(ticket.id);
        m.refuse_upload(ticket, check->cancelled ? failure_reason::cancelled : failure_reason::too_large, size);
      } else {
        m.send_upload(ticket);
      }
    });
  });
}

void model::send_upload(upload_ticket ticket) {
  if (!storage_session) {
    ticket.slot.done();
    return;
  }
  const std::int32_t file = ticket.file;
  // Under the id it has had since its size was looked at, when it was.
  if (ticket.id == 0) ticket.id = next_request_id();
  const std::int64_t id = ticket.id;
  const std::string object = ticket.object;
  const std::string local_path = ticket.local_path;
  const std::string name = ticket.name;
  auto record = std::make_shared<transfer_progress>();
  auto done = [poster = poster, ticket = std::move(ticket)](int status, long long count, openstack::md5_pair md5) {
    poster([ticket, status, count, md5](model& m) { m.finish_upload(ticket, status, count, md5); });
  };
  // The uploader leaves the cache copy itself, from the blocks it sends.
  register_request(id, storage_session->upload_object(object, local_path, mime_type(local_name(local_path)),
                                                      cache_copy_for_upload(cache_dir, name),
                                                      progress_reporter(poster, file, record, true), std::move(done)));
}

void model::refuse_upload(const upload_ticket& t, failure_reason why, std::uint64_t size) {
  t.slot.failed(t.name, why);
  keep_what_the_store_holds(*this, t, size);
  settle_upload(*this, t);
}

void model::finish_upload(const upload_ticket& t, int status, long long count, content_hash md5) {
  forget_request(t.id);
  if (!catalogue || t.epoch != account_epoch || t.file < 0 || t.file >= catalogue->file_count()) return;
  if (catalogue->file_state(t.file) != FileState::uploading) {
    t.slot.done();
    return;
  }
  const std::uint64_t size = count > 0 ? static_cast<std::uint64_t>(count) : 0;

  if (status < 200 || status > 299) {
    const bool torn = count == torn_upload_count;
    t.slot.failed(t.name, torn ? failure_reason::not_whole
                               : upload_failure(status, t.slot.cancel_came(cancel_round), size, limits_of_store()));
    if (torn) {
      // The store holds bytes that were never the file: they go, and so
      // does whatever the entry said was there before.
      delete_torn_object(t.object);
      catalogue->set_state(t.file, FileState::removed);
      catalogue->set_size(t.file, 0);
      catalogue->set_hash(t.file, content_hash{0, 0});
    } else {
      keep_what_the_store_holds(*this, t, size);
    }
    settle_upload(*this, t);
    return;
  }

  t.slot.done();
  catalogue->set_size(t.file, size);
  catalogue->set_hash(t.file, md5);
  // What the store now holds under the name is the object sent.
  forget_large_object(t.file);
  // Without a hash there is no name for a cached copy: every such upload
  // would share the all-zero one.
  if (status == upload_copied_status && has_hash(md5)) {
    catalogue->set_state(t.file, FileState::cached);
    if (t.no_thumbnail) make_thumbnail(t.file, md5, false);
  } else {
    catalogue->set_state(t.file, FileState::remote);
    if (status != 298 && status != upload_copied_status && has_hash(md5)) copy_into_cache(*this, t, size, md5);
  }
  settle_upload(*this, t);
}

void model::delete_torn_object(const std::string& object) {
  if (!storage_session) return;
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->delete_object(object, [poster = poster, id](int) {
    poster([id](model& m) { m.forget_request(id); });
  }));
}

void model::upload_files(std::int32_t folder, const std::vector<std::string>& names,
                         const std::vector<std::string>& paths,
                         const std::vector<std::vector<std::uint8_t>>& thumbnails, const report_reply& report) {
  auto tally = report ? std::make_shared<report_tally>(report, cancel_round) : nullptr;
  const std::size_t count = std::min(names.size(), paths.size());
  for (std::size_t i = 0; i < count; ++i) {
    upload_file(folder, names[i], paths[i], i < thumbnails.size() ? thumbnails[i] : std::vector<std::uint8_t>(),
                report_tally::add(tally));
  }
  if (tally) tally->close();
}

void model::folder_for_path(std::map<std::string, std::int32_t>& folders, const std::string& directory) {
  const auto slash = directory.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
  const std::string own = slash == std::string::npos ? directory : directory.substr(slash + 1);
  const auto found = folders.find(parent);
  if (found == folders.end()) return;
  const std::int32_t made = create_folder_request(found->second, own, {});
  if (made != 0) folders[directory + "/"] = made;
}

void model::upload_folder(std::int32_t folder, const std::string& root, const std::vector<std::string>& files,
                          const std::vector<std::string>& directories, const report_reply& report) {
  if (!catalogue) return;
  {
    std::map<std::string, std::int32_t> folders{{std::string(), folder}};
    for (const std::string& directory : directories) folder_for_path(folders, directory);
  }
  if (!directories.empty()) save_catalogue();

  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const std::string& file : files) paths.push_back(root + "/" + file);
  // The OS layer walks directories among the paths without following links
  // to other directories, so a link cannot pull in files from elsewhere.
  platform.list_directory(
      paths, [poster = poster, folder, root, epoch = account_epoch, report](const std::vector<std::string>& found) {
        poster([folder, root, epoch, found, report](model& m) {
          if (!m.catalogue || epoch != m.account_epoch) return;
          auto tally = report ? std::make_shared<report_tally>(report, m.cancel_round) : nullptr;
          for (const std::string& path : found) m.upload_into_path(folder, root, path, report_tally::add(tally));
          if (tally) tally->close();
        });
      });
}

void model::upload_into_path(std::int32_t folder, const std::string& root, const std::string& path,
                             const report_slot& slot) {
  if (!catalogue || path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 ||
      path[root.size()] != '/') {
    slot.done();
    return;
  }
  std::vector<std::string> components;
  std::size_t start = root.size() + 1;
  for (;;) {
    const auto slash = path.find('/', start);
    components.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  // A component that names no folder ("." or "..", control bytes) would put
  // the file somewhere else than where it lies below the root.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (!components[i].empty() && !is_acceptable_name(components[i])) {
      slot.done();
      return;
    }
  }
  std::int32_t current = folder;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (components[i].empty()) continue;
    const std::int32_t next = catalogue->find_or_add_folder(current, components[i]);
    if (next <= 0) {
      slot.done();
      return;
    }
    current = next;
    notify_folder_added(current, -1);
  }
  if (components.back().empty()) {
    slot.done();
    return;
  }
  upload_file(current, components.back(), path, {}, slot);
}

}  // namespace ov
