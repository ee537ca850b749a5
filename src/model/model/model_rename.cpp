#include <unordered_map>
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

void model::post_rename_file(std::int32_t file, std::string new_name, file_rename_reply reply, report_reply report) {
  post([file, new_name = std::move(new_name), reply = std::move(reply), report = std::move(report)](model& m) {
    m.rename_file(file, new_name, reply, report);
  });
}

void model::post_rename_folder(std::int32_t folder, std::string new_name, folder_rename_reply reply,
                               report_reply report) {
  post([folder, new_name = std::move(new_name), reply = std::move(reply), report = std::move(report)](model& m) {
    m.rename_folder(folder, new_name, reply, report);
  });
}

void model::rename_file(std::int32_t file, const std::string& new_name, const file_rename_reply& reply,
                        const report_reply& report) {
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
  const auto tally = report ? std::make_shared<report_tally>(report, cancel_round) : nullptr;
  // The dialog waits for the server: a name it refuses (too long, say)
  // must not look like a rename done.
  move_object(
      file, copy, [reply](bool copied) { reply(copied ? file_rename_result::ok : file_rename_result::failed); },
      report_tally::add(tally));
  if (tally) tally->close();
  save_catalogue();
}

void model::move_object(std::int32_t old_file, std::int32_t new_file, copy_done done, const report_slot& slot) {
  if (!catalogue || !storage_session) {
    if (done) done(catalogue != nullptr);
    slot.done();
    return;
  }
  const std::string old_path = catalogue->file_object_path(old_file);
  const std::int64_t id = next_request_id();
  auto copied = [poster = poster, old_path, old_file, new_file, id, epoch = account_epoch, done = std::move(done),
                 slot](int status) {
    poster([status, old_path, old_file, new_file, id, epoch, done, slot](model& m) {
      m.on_copy_result(status, old_path, old_file, new_file, id, epoch, done, slot);
    });
  };
  // A large object moves as its manifest: the copy names the same
  // segments, and the old manifest then goes alone. A plain copy would
  // copy every byte into one object, which the store refuses above its
  // size limit.
  if (large_object_of(old_file)) {
    carry_large_object(old_file, new_file);
    register_request(id, storage_session->copy_manifest(old_path, catalogue->file_object_path(new_file),
                                                        std::move(copied)));
    return;
  }
  register_request(id, storage_session->copy_object(old_path, catalogue->file_object_path(new_file),
                                                    std::move(copied)));
}

void model::on_copy_result(int status, const std::string& old_path, std::int32_t old_file, std::int32_t new_file,
                           std::int64_t id, std::uint64_t epoch, const copy_done& done, const report_slot& slot) {
  forget_request(id);
  if (unanswered(status) && epoch == account_epoch && catalogue) {
    // Cut off, perhaps after the store had made the copy. A copy that is
    // there stays beside its source, which is not deleted: the rename was
    // called off, and both names are on the store.
    check_object(catalogue->file_object_path(new_file),
                 [old_file, new_file, done, status, slot](model& m, object_presence presence) {
                   const bool there = presence == object_presence::present;
                   if (done) done(there);
                   if (!m.catalogue) return;
                   slot.failed(m.catalogue->file_name(old_file), m.request_failure_of(slot, status));
                   if (!there) m.remove_file_entry(new_file);
                 });
    return;
  }
  // A copy never sent made nothing: the new entry goes, with no question.
  const bool copied = copy_succeeded(status);
  if (done) done(copied && epoch == account_epoch);
  if (epoch != account_epoch || !catalogue) return;
  if (!copied) {
    slot.failed(catalogue->file_name(old_file), request_failure_of(slot, status));
    remove_file_entry(new_file);
    return;
  }
  if (!storage_session) {
    slot.done();
    return;
  }
  const std::int64_t delete_id = next_request_id();
  register_request(delete_id, storage_session->delete_object(
      old_path, [poster = poster, old_file, delete_id, epoch, slot](int delete_status) {
        poster([delete_status, old_file, delete_id, epoch, slot](model& m) {
          m.finish_source_delete(delete_status, old_file, delete_id, epoch, slot);
        });
      }));
}

void model::finish_source_delete(int status, std::int32_t old_file, std::int64_t id, std::uint64_t epoch,
                                 const report_slot& slot) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  if (outcome_unknown(status)) {
    check_object(catalogue->file_object_path(old_file), [old_file, status, slot](model& m, object_presence presence) {
      if (!m.catalogue) return;
      if (presence == object_presence::absent) {
        m.remove_file_entry(old_file);
        slot.done();
      } else {
        slot.failed(m.catalogue->file_name(old_file), m.request_failure_of(slot, status));
      }
    });
    return;
  }
  // A source that could not be deleted, or whose delete was never sent,
  // leaves both entries, as the store has both names; the next listing
  // settles them. The folders a deleted one empties lose their markers, or,
  // being renamed, move them.
  if (source_deleted(status)) {
    remove_file_entry(old_file);
    slot.done();
  } else {
    slot.failed(catalogue->file_name(old_file), request_failure_of(slot, status));
  }
}

std::unordered_map<std::int32_t, std::int32_t>& model::pending_folder_moves() {
  if (moving_folders.epoch != account_epoch) moving_folders = folder_moves{account_epoch, {}};
  return moving_folders.into;
}

bool model::move_marker_when_empty(std::int32_t old_folder) {
  auto& moves = pending_folder_moves();
  const auto found = moves.find(old_folder);
  if (found == moves.end()) return false;
  if (!catalogue->folder_is_empty(old_folder)) return true;
  const std::int32_t new_folder = found->second;
  moves.erase(found);
  // A folder of the new name that has gone again takes no marker.
  if (catalogue->folder_is_removed(new_folder)) {
    delete_folder_marker(old_folder);
  } else {
    move_folder_marker(old_folder, new_folder);
  }
  return true;
}

void model::move_folder_marker(std::int32_t old_folder, std::int32_t new_folder) {
  // The root has no marker.
  if (!catalogue || !storage_session || old_folder <= 0 || new_folder <= 0) return;
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->copy_object(
      catalogue->folder_object_path(old_folder) + "/", catalogue->folder_object_path(new_folder) + "/",
      [poster = poster, old_folder, new_folder, id, epoch = account_epoch](int status) {
        poster([status, old_folder, new_folder, id, epoch](model& m) {
          m.finish_marker_copy(status, old_folder, new_folder, id, epoch);
        });
      }));
}

void model::finish_marker_copy(int status, std::int32_t old_folder, std::int32_t new_folder, std::int64_t id,
                               std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  if (unanswered(status)) {
    check_object(catalogue->folder_object_path(new_folder) + "/",
                 [old_folder, new_folder](model& m, object_presence presence) {
                   m.settle_marker_copy(old_folder, new_folder,
                                        presence == object_presence::present ? marker_copy::made_old_kept
                                                                             : marker_copy::failed);
                 });
    return;
  }
  // An old folder without a marker gives a 404.
  settle_marker_copy(old_folder, new_folder,
                     copy_succeeded(status) ? marker_copy::made
                     : status == 404        ? marker_copy::no_marker
                                            : marker_copy::failed);
}

void model::settle_marker_copy(std::int32_t old_folder, std::int32_t new_folder, marker_copy outcome) {
  if (!catalogue) return;
  switch (outcome) {
    case marker_copy::made:
    case marker_copy::made_old_kept:
      markerless_folders.erase(new_folder);
      notify_folder_added(new_folder, -1);
      if (outcome == marker_copy::made) {
        delete_folder_marker(old_folder);
      } else {
        reshow_hidden_folders(old_folder);
      }
      return;
    case marker_copy::no_marker:
      // The old folder was there only through what has moved out of it.
      folder_marker_gone(old_folder);
      break;
    case marker_copy::failed:
      reshow_hidden_folders(old_folder);
      break;
  }
  // The folder of the new name got no marker: it is there only through what
  // it holds, if anything.
  if (!catalogue->folder_is_removed(new_folder)) folder_marker_gone(new_folder);
}

void model::rename_folder(std::int32_t folder, const std::string& new_name, const folder_rename_reply& reply,
                          const report_reply& report) {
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
  // Each folder's marker moves once everything in it has: its files, and
  // the sub-folders, empty ones included, whose markers move first.
  // The folders of the new name have no marker until theirs is copied.
  auto& moves = pending_folder_moves();
  for (const auto& [old_folder, new_folder] : plan.folders) {
    moves[old_folder] = new_folder;
    markerless_folders.insert(new_folder);
  }
  auto pending = std::make_shared<pending_copies>(pending_copies{plan.pairs.size()});
  const auto tally = report ? std::make_shared<report_tally>(report, cancel_round) : nullptr;
  std::vector<std::int32_t> new_files;
  new_files.reserve(plan.pairs.size());
  for (const auto& [old_file, new_file] : plan.pairs) {
    move_object(
        old_file, new_file,
        [pending, reply](bool copied) {
          pending->all_copied = pending->all_copied && copied;
          if (--pending->left > 0) return;
          reply(pending->all_copied ? folder_rename_result::ok : folder_rename_result::failed);
        },
        report_tally::add(tally));
    new_files.push_back(new_file);
  }
  if (tally) tally->close();
  for (const std::int32_t f : catalogue->ancestors_of(catalogue->folders_of(new_files))) notify_folder_added(f, -1);
  for (const auto& folders : plan.folders) move_marker_when_empty(folders.first);
  save_catalogue();
}

}  // namespace ov
