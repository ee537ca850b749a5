#include <algorithm>
#include <utility>

#include "model/model/model.h"

namespace ov {

namespace {

// A 404 means that the object is gone already, which is what was asked.
bool delete_succeeded(int status) { return (status >= 200 && status <= 299) || status == 404; }

}  // namespace

void model::post_delete_selection(std::vector<std::int32_t> folders, std::vector<std::int32_t> files,
                                  report_reply report) {
  post([folders = std::move(folders), files = std::move(files), report = std::move(report)](model& m) {
    m.delete_selection(folders, files, report);
  });
}

void model::delete_selection(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                             const report_reply& report) {
  if (!catalogue) return;
  const auto tally = report ? std::make_shared<report_tally>(report, cancel_round) : nullptr;
  collected_files found = catalogue->collect(folders, files, [this](std::int32_t g) {
    const FileState s = catalogue->file_state(g);
    return s == FileState::remote || s == FileState::cached;
  });
  // A file named directly and also found under a named folder is deleted once.
  found.files.erase(std::unique(found.files.begin(), found.files.end()), found.files.end());
  if (!found.files.empty()) {
    // Kept so that a refused delete can give each file back its state.
    std::vector<FileState> previous = catalogue->states_of(found.files);
    for (const std::int32_t g : found.files) catalogue->set_state(g, FileState::deleting);
    notify_file_states(catalogue->folder_file_pairs(found.files));
    delete_pending_files(found.files, previous, tally);
    save_catalogue();
  }
  // The markers of the folders the person chose are theirs to be told about;
  // those the deleted files leave behind are not.
  for (const std::int32_t folder : catalogue->subtree_folders(folders)) {
    delete_folder_marker(folder, report_tally::add(tally));
  }
  if (tally) tally->close();
}

void model::delete_pending_files(const std::vector<std::int32_t>& files, const std::vector<FileState>& restore,
                                 const std::shared_ptr<report_tally>& tally) {
  if (!catalogue || !storage_session) return;
  std::vector<large_delete> large;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::int32_t file = files[i];
    const FileState back = i < restore.size() ? restore[i] : FileState::remote;
    const std::int64_t id = next_request_id();
    auto done = [poster = poster, file, back, id, epoch = account_epoch, slot = report_tally::add(tally)](int status) {
      poster([file, status, back, id, epoch, slot](model& m) { m.finish_delete(file, status, back, id, epoch, slot); });
    };
    if (large_object_of(file)) {
      large.push_back({file, id, std::move(done)});
      continue;
    }
    register_request(id, storage_session->delete_object(catalogue->file_object_path(file), std::move(done)));
  }
  if (!large.empty()) delete_large_objects(std::move(large));
}

void model::finish_delete(std::int32_t file, int status, FileState restore, std::int64_t id, std::uint64_t epoch,
                          const report_slot& slot) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  // In a container that keeps versions the store may serve an older one
  // under the name once the delete is done: it is asked.
  const bool versioned = storage_session && store_facts_epoch == account_epoch && store_facts.versioned;
  if (outcome_unknown(status)) {
    // Cut off, or failed at the store's front, perhaps after the store had
    // deleted it: the store says which. One never sent is no such question.
    if (versioned) {
      check_versioned_delete(file, status, restore, slot, false);
      return;
    }
    check_object(catalogue->file_object_path(file), [file, restore, status, slot](model& m, object_presence presence) {
      m.settle_delete(file, presence == object_presence::absent, restore, status, slot);
    });
    return;
  }
  if (status >= 200 && status <= 299 && versioned) {
    check_versioned_delete(file, status, restore, slot, true);
    return;
  }
  settle_delete(file, delete_succeeded(status), restore, status, slot);
}

void model::settle_delete(std::int32_t file, bool gone, FileState restore, int status, const report_slot& slot) {
  if (!catalogue) return;
  if (gone) {
    remove_file_entry(file);
    slot.done();
    return;
  }
  slot.failed(catalogue->file_name(file), request_failure_of(slot, status));
  // The object is still there (or nobody knows): the file is shown again
  // as it was, and a later delete can be asked for.
  if (catalogue->file_state(file) != FileState::deleting) return;
  catalogue->set_state(file, restore);
  catalogue->increment_change_count();
  notify_file_changed(file);
  save_catalogue();
}

void model::remove_file_entry(std::int32_t file) {
  const std::int32_t folder = catalogue->file_folder(file);
  const std::int32_t emptied = catalogue->mark_file_removed(file);
  notify_file_removed(file);
  save_catalogue();
  if (emptied < 0) return;
  // Every folder from the file's up to the topmost one emptied has lost its
  // last file; their markers go too, or the next listing would bring them
  // back. Those of a folder being renamed move instead. One that has no
  // marker on the store (a new name's before its marker is copied, or one
  // whose marker went first) has nothing to delete, and a refused delete
  // would show it again: it goes now, unless a folder below it still waits
  // for its marker, whose end takes it along.
  bool marker_below = false;
  bool removed_here = false;
  for (std::int32_t f = folder; f > 0; f = catalogue->folder_parent(f)) {
    if (move_marker_when_empty(f)) {
      marker_below = true;
    } else if (markerless_folders.count(f) == 0) {
      marker_below = true;
      delete_folder_marker(f);
    } else if (!marker_below) {
      remove_empty_folder(f);
      removed_here = true;
    }
    if (f == emptied) break;
  }
  if (removed_here) save_catalogue();
}

void model::delete_folder_marker(std::int32_t folder, const report_slot& slot) {
  // The root has no marker.
  if (!catalogue || !storage_session || folder <= 0 || folder >= catalogue->folder_count()) {
    slot.done();
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->delete_object(
      catalogue->folder_object_path(folder) + "/",
      [poster = poster, folder, id, epoch = account_epoch, slot](int status) {
        poster([folder, status, id, epoch, slot](model& m) {
          m.finish_folder_marker_delete(folder, status, id, epoch, slot);
        });
      }));
}

void model::remove_empty_folder(std::int32_t folder) {
  markerless_folders.erase(folder);
  catalogue->set_folder_removed(folder);
  if (auto listener = find_observer(catalogue->folder_parent(folder))) {
    post_to_ui(ui_callback, [listener, folder] { listener->on_folder_removed(folder); });
  }
}

void model::finish_folder_marker_delete(std::int32_t folder, int status, std::int64_t id, std::uint64_t epoch,
                                        const report_slot& slot) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  if (outcome_unknown(status)) {
    check_object(catalogue->folder_object_path(folder) + "/",
                 [folder, status, slot](model& m, object_presence presence) {
                   m.settle_marker_delete(folder, presence == object_presence::absent, status, slot);
                 });
    return;
  }
  settle_marker_delete(folder, delete_succeeded(status), status, slot);
}

void model::settle_marker_delete(std::int32_t folder, bool gone, int status, const report_slot& slot) {
  if (!catalogue) return;
  if (gone) {
    folder_marker_gone(folder);
    slot.done();
  } else {
    slot.failed(catalogue->folder_name(folder), request_failure_of(slot, status));
    reshow_hidden_folders(folder);
  }
}

void model::folder_marker_gone(std::int32_t folder) {
  // A folder that still holds files (a delete still running or refused, a
  // transfer) or a sub-folder whose marker has not gone yet stays; it goes
  // when the last of them does.
  if (!catalogue->folder_is_empty(folder)) {
    markerless_folders.insert(folder);
    return;
  }
  remove_empty_folder(folder);
  // The folders above that were left only for this one go with it.
  std::int32_t up = catalogue->folder_parent(folder);
  for (; up > 0 && markerless_folders.count(up) != 0 && catalogue->folder_is_empty(up);
       up = catalogue->folder_parent(up)) {
    remove_empty_folder(up);
  }
  // A renamed folder's marker moves once its last sub-folder has moved out.
  move_marker_when_empty(up);
  save_catalogue();
}

void model::reshow_hidden_folders(std::int32_t folder) {
  // The marker is still on the server: a folder hidden when its last file
  // went is shown again, with every ancestor hidden with it.
  std::vector<std::int32_t> hidden;
  for (std::int32_t f = folder; f > 0 && catalogue->folder_is_removed(f); f = catalogue->folder_parent(f)) {
    hidden.push_back(f);
  }
  if (hidden.empty()) return;
  for (auto it = hidden.rbegin(); it != hidden.rend(); ++it) {
    catalogue->find_or_add_folder(catalogue->folder_parent(*it), catalogue->folder_name(*it));
    notify_folder_added(*it, -1);
  }
  save_catalogue();
}

}  // namespace ov
