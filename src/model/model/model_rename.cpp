#include <utility>

#include "model/model/cache_names.h"
#include "model/model/model.h"
#include "model/model/name_rules.h"

namespace ov {

namespace {

bool copy_succeeded(int status) { return status >= 200 && status <= 299; }

// The source is gone once the store says so, or says it was gone already.
bool source_deleted(int status) { return (status >= 200 && status <= 299) || status == 404; }

}  // namespace

void model::post_rename_file(std::int32_t file, std::string new_name, file_rename_reply reply) {
  post([file, new_name = std::move(new_name), reply = std::move(reply)](model& m) {
    m.rename_file(file, new_name, reply);
  });
}

void model::post_rename_folder(std::int32_t folder, std::string new_name, folder_rename_reply reply) {
  post([folder, new_name = std::move(new_name), reply = std::move(reply)](model& m) {
    m.rename_folder(folder, new_name, reply);
  });
}

void model::rename_file(std::int32_t file, const std::string& new_name, const file_rename_reply& reply) {
  if (!catalogue) return;
  if (!is_acceptable_name(new_name)) {
    reply(file_rename_result::exists);
    return;
  }
  const std::int32_t copy = catalogue->add_file_copy(file, new_name);
  if (copy < 0) {
    reply(file_rename_result::exists);
    return;
  }

  // The cached copy is named after the extension, so another extension
  // needs a copy of its own. Until it is there the new entry is remote, and
  // it stays remote when the copy fails.
  if (catalogue->file_state(copy) == FileState::cached) {
    const content_hash hash = catalogue->file_hash(copy);
    const std::string from = cache_file_path(cache_dir, hash, catalogue->file_name(file));
    const std::string to = cache_file_path(cache_dir, hash, new_name);
    if (from != to) {
      catalogue->set_state(copy, FileState::remote);
      platform.copy_file(from, to, [poster = poster, copy, hash, epoch = account_epoch](bool copied) {
        poster([copy, hash, epoch, copied](model& m) {
          if (!copied || epoch != m.account_epoch || !m.catalogue) return;
          // Only an entry left as it was takes the copy.
          if (m.catalogue->file_state(copy) != FileState::remote || m.catalogue->file_hash(copy) != hash) return;
          m.catalogue->set_state(copy, FileState::cached);
          m.catalogue->increment_change_count();
          m.notify_file_changed(copy);
          m.save_catalogue();
        });
      });
    }
  }

  notify_file_added(copy, file);
  // The dialog waits for the server: a name it refuses (too long, say)
  // must not look like a rename done.
  move_object(file, copy, [reply](bool copied) {
    reply(copied ? file_rename_result::ok : file_rename_result::failed);
  });
  save_catalogue();
}

void model::move_object(std::int32_t old_file, std::int32_t new_file, copy_done done) {
  if (!catalogue || !storage_session) {
    if (done) done(catalogue != nullptr);
    return;
  }
  const std::string old_path = catalogue->file_object_path(old_file);
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->copy_object(
      old_path, catalogue->file_object_path(new_file),
      [poster = poster, old_path, old_file, new_file, id, epoch = account_epoch, done = std::move(done)](int status) {
        poster([status, old_path, old_file, new_file, id, epoch, done](model& m) {
          m.on_copy_result(status, old_path, old_file, new_file, id, epoch, done);
        });
      }));
}

void model::on_copy_result(int status, const std::string& old_path, std::int32_t old_file, std::int32_t new_file,
                           std::int64_t id, std::uint64_t epoch, const copy_done& done) {
  forget_request(id);
  const bool copied = copy_succeeded(status);
  if (done) done(copied && epoch == account_epoch);
  if (epoch != account_epoch || !catalogue) return;
  if (!copied) {
    remove_file_entry(new_file);
    return;
  }
  if (!storage_session) return;
  const std::int64_t delete_id = next_request_id();
  register_request(delete_id, storage_session->delete_object(
      old_path, [poster = poster, old_file, new_file, delete_id, epoch](int delete_status) {
        poster([delete_status, old_file, new_file, delete_id, epoch](model& m) {
          m.finish_source_delete(delete_status, old_file, new_file, delete_id, epoch);
        });
      }));
}

void model::finish_source_delete(int status, std::int32_t old_file, std::int32_t new_file, std::int64_t id,
                                 std::uint64_t epoch) {
  forget_request(id);
  // A source that could not be deleted leaves both entries; the next
  // listing settles them.
  if (epoch != account_epoch || !catalogue || !source_deleted(status)) return;
  std::int32_t from = catalogue->file_folder(old_file);
  std::int32_t to = catalogue->file_folder(new_file);
  const std::int32_t emptied = catalogue->mark_file_removed(old_file);
  notify_file_removed(old_file);
  save_catalogue();
  if (emptied < 0) return;
  // The emptied folders, from the file's up, each move to the folder in the
  // same place above the new file: a renamed folder's tree is mirrored.
  for (; from > 0; from = catalogue->folder_parent(from), to = catalogue->folder_parent(to)) {
    if (to > 0 && to != from) {
      move_folder_marker(from, to);
    } else {
      delete_folder_marker(from);
    }
    if (from == emptied) break;
  }
}

void model::move_folder_marker(std::int32_t old_folder, std::int32_t new_folder) {
  // The root has no marker.
  if (!catalogue || !storage_session || old_folder <= 0 || new_folder <= 0) return;
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->copy_object(
      catalogue->folder_object_path(old_folder) + "/", catalogue->folder_object_path(new_folder) + "/",
      [poster = poster, old_folder, new_folder, id, epoch = account_epoch](int) {
        // An old folder without a marker gives a 404 here, and the new one is
        // there through its files all the same.
        poster([old_folder, new_folder, id, epoch](model& m) {
          m.forget_request(id);
          if (epoch != m.account_epoch || !m.catalogue) return;
          m.notify_folder_added(new_folder, -1);
          m.delete_folder_marker(old_folder);
        });
      }));
}

void model::rename_folder(std::int32_t folder, const std::string& new_name, const folder_rename_reply& reply) {
  if (!catalogue) return;
  if (!is_acceptable_name(new_name) || folder <= 0 || folder >= catalogue->folder_count()) {
    reply(folder_rename_result::failed);
    return;
  }
  const folder_rename_plan plan = catalogue->plan_folder_rename(folder, new_name);
  if (plan.target == 0) {
    // The name is the folder's own or a live sibling's.
    reply(folder_rename_result::failed);
    return;
  }
  if (plan.pairs.empty()) {
    // Nothing moves, so the folder of the new name would stand empty beside
    // the old one, on no server: it goes again.
    catalogue->set_folder_removed(plan.target);
    save_catalogue();
    reply(folder_rename_result::no_files);
    return;
  }
  // Answered once the server has taken or refused every copy.
  struct pending_copies {
    std::size_t left;
    bool all_copied = true;
  };
  auto pending = std::make_shared<pending_copies>(pending_copies{plan.pairs.size()});
  std::vector<std::int32_t> new_files;
  new_files.reserve(plan.pairs.size());
  for (const auto& [old_file, new_file] : plan.pairs) {
    move_object(old_file, new_file, [pending, reply](bool copied) {
      pending->all_copied = pending->all_copied && copied;
      if (--pending->left == 0) reply(pending->all_copied ? folder_rename_result::ok : folder_rename_result::failed);
    });
    new_files.push_back(new_file);
  }
  for (const std::int32_t f : catalogue->ancestors_of(catalogue->folders_of(new_files))) notify_folder_added(f, -1);
  save_catalogue();
}

}  // namespace ov
