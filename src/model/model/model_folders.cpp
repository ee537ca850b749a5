/*
 * Gives screens the contents of a folder and then the changes to it, and tells watchers how the
 * sign-in listing is going. Opening a folder registers one weakly held listener for it; the notify
 * methods find that listener by folder, copy what they need from the catalogue and hand it to the
 * UI callback. Watchers of the listing are kept until its names are in or it stops being awaited.
 */
#include <utility>

#include "model/model/model.h"

namespace ov {

void model::open_folder(std::int32_t folder, std::weak_ptr<directory_notification> listener, folder_reply reply) {
  post([folder, listener = std::move(listener), reply = std::move(reply)](model& m) {
    m.list_folder(folder, listener, reply);
  });
}

void model::list_folder(std::int32_t folder, const std::weak_ptr<directory_notification>& listener,
                        const folder_reply& reply) {
  if (!catalogue) return;
  // One listener per folder: opening the folder again replaces the earlier one.
  observers[folder] = listener;
  DirectoriesDetail folders = catalogue->child_folders(folder);
  FilesDetail files = catalogue->folder_files(folder);
  // Names are looked up while folders and files still hold their ids, as both are moved into the
  // reply below.
  std::vector<std::string> folder_names = catalogue->folder_names(folders.name_ids);
  std::vector<std::string> file_names = catalogue->file_names(files.name_ids);
  reply(folder == 0 ? std::string() : catalogue->folder_name(folder), std::move(folders), std::move(files),
        std::move(folder_names), std::move(file_names));
}

bool model::sign_in_listing_running() const {
  if (!catalogue || full_listing.epoch != account_epoch) return false;
  // The rows reach the folders once the names and sizes are in.
  return full_listing.names == sign_in_listing::names_state::awaited;
}

// The callback hears either false alone, or true now and false later from
// check_sign_in_listing_end.
void model::watch_sign_in_listing(std::function<void(bool under_way)> told) {
  if (!told) return;
  if (!sign_in_listing_running()) {
    told(false);
    return;
  }
  told(true);
  listing_watchers.push_back(std::move(told));
}

// A catalogue without files and with a single folder does not count as a saved view; one file or a
// second folder is enough.
listing_failure model::told_listing_failure() const {
  listing_failure told = full_listing.failure;
  // Read when it is told, not when it failed: the first page may fail
  // before the saved catalogue is in.
  told.saved_view = catalogue && (catalogue->file_count() > 0 || catalogue->folder_count() > 1);
  return told;
}

// Tells a failure that has already happened at once. If the names are already in, the callback is
// dropped without being called.
void model::watch_sign_in_listing_failure(std::function<void(const listing_failure&)> told) {
  if (!told || !catalogue || full_listing.epoch != account_epoch) return;
  if (full_listing.failed) {
    told(told_listing_failure());
    return;
  }
  if (full_listing.names != sign_in_listing::names_state::awaited) return;
  listing_failure_watchers.push_back(std::move(told));
}

void model::check_sign_in_listing_end() {
  if (listing_watchers.empty() || sign_in_listing_running()) return;
  // After the folders' new rows: those were posted to the screens first.
  auto watchers = std::move(listing_watchers);
  listing_watchers.clear();
  // The list was emptied first, so a watcher that registers again from its callback waits for the
  // next end.
  for (auto& told : watchers) told(false);
}

// Expired listeners are removed only here, when their folder is next looked up. The returned
// pointer is captured by the posted calls, which keeps the listener alive until they have run.
std::shared_ptr<directory_notification> model::find_observer(std::int32_t folder) {
  auto found = observers.find(folder);
  if (found == observers.end()) return nullptr;
  if (auto live = found->second.lock()) return live;
  observers.erase(found);
  return nullptr;
}

void model::send_folder_view(std::int32_t folder) {
  if (!catalogue) return;
  auto listener = find_observer(folder);
  if (!listener) return;
  DirectoriesDetail folders = catalogue->child_folders(folder);
  FilesDetail files = catalogue->folder_files(folder);
  std::vector<std::string> folder_names = catalogue->folder_names(folders.name_ids);
  std::vector<std::string> file_names = catalogue->file_names(files.name_ids);
  post_to_ui(ui_callback,
             [listener, folders = std::move(folders), files = std::move(files), folder_names = std::move(folder_names),
              file_names = std::move(file_names)] { listener->on_listing(folders, files, folder_names, file_names); });
}

// The row is copied now, because the catalogue may have changed by the time the UI runs the call.
void model::notify_file_added(std::int32_t file, std::int32_t before_file) {
  if (!catalogue) return;
  auto listener = find_observer(catalogue->file_folder(file));
  if (!listener) return;
  file_record r = catalogue->describe_file(file);
  const std::int32_t name_id = catalogue->file_name_id(file);
  post_to_ui(ui_callback, [listener, r = std::move(r), name_id, before_file] {
    listener->on_file_added(r.id, name_id, r.size, r.percent, r.state, r.name, before_file);
  });
}

void model::notify_file_changed(std::int32_t file) {
  if (!catalogue) return;
  auto listener = find_observer(catalogue->file_folder(file));
  if (!listener) return;
  file_record r = catalogue->describe_file(file);
  const std::int32_t name_id = catalogue->file_name_id(file);
  post_to_ui(ui_callback, [listener, r = std::move(r), name_id] {
    listener->on_file_updated(r.id, name_id, r.size, r.percent, r.state, r.thumbnail);
  });
}

// The folder is read from the catalogue, so the file's row must still be there when this is
// called.
void model::notify_file_removed(std::int32_t file) {
  if (!catalogue) return;
  auto listener = find_observer(catalogue->file_folder(file));
  if (!listener) return;
  post_to_ui(ui_callback, [listener, file] { listener->on_file_removed(file); });
}

void model::notify_progress(std::int32_t file, std::int32_t percent) {
  if (!catalogue) return;
  auto listener = find_observer(catalogue->file_folder(file));
  if (!listener) return;
  auto found = last_percent.find(file);
  // Percents 40, 40, 41 send two calls. A percent is remembered only when a listener was there to
  // receive it.
  if (found != last_percent.end() && found->second == percent) return;
  last_percent[file] = percent;
  post_to_ui(ui_callback, [listener, file, percent] { listener->on_progress(file, percent); });
}

// The listener is that of the parent folder, where the new row appears.
void model::notify_folder_added(std::int32_t folder, std::int32_t before_folder) {
  if (!catalogue) return;
  auto listener = find_observer(catalogue->folder_parent(folder));
  if (!listener) return;
  const std::int32_t name_id = catalogue->folder_name_id(folder);
  std::string name = catalogue->folder_name(folder);
  post_to_ui(ui_callback, [listener, folder, name_id, name = std::move(name), before_folder] {
    listener->on_folder_added(folder, name_id, name, before_folder);
  });
}

// Sends one call for each run of pairs with the same folder: (2, 10), (2, 11), (5, 12) makes two.
// Pairs that are not grouped by folder still arrive, only in more calls.
void model::notify_file_states(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs) {
  if (!catalogue) return;
  std::size_t run = 0;
  while (run < pairs.size()) {
    const std::int32_t folder = pairs[run].first;
    std::size_t end = run;
    while (end < pairs.size() && pairs[end].first == folder) ++end;
    if (auto listener = find_observer(folder)) {
      std::vector<std::int32_t> files;
      files.reserve(end - run);
      for (std::size_t k = run; k < end; ++k) files.push_back(pairs[k].second);
      // Read from the catalogue at this point, so callers must set the new states first.
      std::vector<FileState> states = catalogue->states_of(files);
      post_to_ui(ui_callback, [listener, files = std::move(files), states = std::move(states)] {
        listener->on_file_states(files, states);
      });
    }
    run = end;
  }
}

}  // namespace ov
