#include <algorithm>
#include <utility>

#include "model/model/listing_bounds.h"
#include "model/model/listing_page.h"
#include "model/model/model.h"
#include "services/openstack/object_names.h"

namespace ov {

namespace {

constexpr const char* log_source = "src/model/model";

// Leaves out, as if the store did not hold them, the objects whose names no
// request could address without acting on another object; the catalogue
// then never offers them. Each is named in the log. The other lists of a
// JSON page are kept in step.
template <class... Parallel>
void drop_unaddressable(model& m, std::vector<std::string>& names, Parallel&... parallel) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!openstack::is_addressable_name(names[i])) {
      m.platform.log(1, __LINE__, log_source,
                     "Skipped \"" + names[i] + "\": a name with an empty, \".\" or \"..\" segment cannot be acted on");
      continue;
    }
    if (kept != i) {
      names[kept] = std::move(names[i]);
      ((parallel[kept] = std::move(parallel[i])), ...);
    }
    ++kept;
  }
  names.resize(kept);
  (parallel.resize(kept), ...);
}

// The pages of the sign-in's listings are read on the model thread: a JSON
// page of 10,000 objects takes milliseconds to read, and the thread that
// delivers replies is the UI thread.
openstack::session::page_reader model_thread_reader(const std::function<void(model::command)>& poster) {
  return [poster](std::function<void()> work) { poster([work = std::move(work)](model&) { work(); }); };
}

}  // namespace

void model::list_names(std::uint64_t epoch) {
  if (epoch != account_epoch || !storage_session) return;
  full_listing = {};
  full_listing.epoch = epoch;
  full_listing.names = sign_in_listing::names_state::awaited;
  // Both listings go in name ranges at once. A saved catalogue tells where
  // the names lie; on a first sign-in the top level's folders do.
  if (!catalogue || catalogue->file_count() > 0 || catalogue->folder_count() > 1) {
    start_listings(epoch,
                   catalogue ? catalogue_range_ends(*catalogue, listing_range_count) : std::vector<std::string>());
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->list_objects(
      1, {}, 0, {}, {}, 1,
      [poster = poster, id, epoch](openstack::object_list list) {
        const bool listed = list.text != nullptr;
        std::vector<std::string> folders;
        folders.reserve(list.subdirs.size());
        for (const json_span subdir : list.subdirs) folders.push_back(list.decoded(subdir));
        poster([id, epoch, listed, folders = std::move(folders)](model& m) mutable {
          m.on_top_level(id, epoch, listed, std::move(folders));
        });
      },
      model_thread_reader(poster)));
}

void model::on_top_level(std::int64_t id, std::uint64_t epoch, bool listed, std::vector<std::string> folders) {
  if (!listed) {
    // Part of the sign-in's listing: failing, it fails that listing.
    on_names_failed(id, epoch);
    return;
  }
  forget_request(id);
  if (epoch != account_epoch || !storage_session || full_listing.epoch != epoch) return;
  start_listings(epoch, folder_range_ends(std::move(folders), listing_range_count));
}

void model::start_listings(std::uint64_t epoch, const std::vector<std::string>& ends) {
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->list_names_in_ranges(
      ends,
      [poster = poster, id, epoch](std::vector<std::string> names) { on_names(poster, std::move(names), id, epoch); },
      model_thread_reader(poster)));
  fetch_listing(0, epoch, ends);
}

void model::on_names(const std::function<void(command)>& poster, std::vector<std::string> names, std::int64_t id,
                     std::uint64_t epoch) {
  // A failed listing and an empty container look alike: nothing is applied.
  if (names.empty()) {
    poster([id, epoch](model& m) { m.on_names_failed(id, epoch); });
    return;
  }
  poster(
      [names = std::move(names), id, epoch](model& m) mutable { m.on_catalogue_ready(std::move(names), id, epoch); });
}

void model::on_names_failed(std::int64_t id, std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || full_listing.epoch != epoch) return;
  full_listing.names = sign_in_listing::names_state::failed;
  // Its sizes would have nothing to go to.
  registry->cancel(full_listing.json_request);
  full_listing.sizes_waiting = false;
  full_listing.sized_names = {};
  full_listing.sizes = {};
  full_listing.hashes = {};
  check_sign_in_listing_end();
}

void model::on_catalogue_ready(std::vector<std::string> names, std::int64_t id, std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  drop_unaddressable(*this, names);
  catalogue->apply_listed_names(names);

  // Uploads that an earlier run left unfinished cannot be resumed. Only
  // those: an upload started since the sign-in is still running.
  std::vector<std::int32_t> removed;
  for (const std::int32_t file : unfinished_uploads) {
    if (catalogue->file_state(file) != FileState::uploading) continue;
    catalogue->set_state(file, FileState::removed);
    catalogue->set_percent(file, 0);
    removed.push_back(file);
  }
  unfinished_uploads.clear();
  if (!removed.empty()) {
    catalogue->increment_change_count();
    notify_file_states(catalogue->folder_file_pairs(removed));
  }

  // Downloads and deletes that an earlier run left unfinished are asked for
  // again, once the names are in: a file the listing no longer has is gone
  // already and is left alone.
  std::vector<std::int32_t> downloads;
  for (const std::int32_t file : unfinished_downloads) {
    if (catalogue->file_state(file) == FileState::downloading) downloads.push_back(file);
  }
  unfinished_downloads.clear();
  for (const std::int32_t file : downloads) start_download(file);

  std::vector<std::int32_t> deletes;
  for (const std::int32_t file : unfinished_deletes) {
    if (catalogue->file_state(file) == FileState::deleting) deletes.push_back(file);
  }
  unfinished_deletes.clear();
  delete_pending_files(deletes);

  if (full_listing.epoch == epoch) {
    full_listing.names = sign_in_listing::names_state::applied;
    if (full_listing.sizes_waiting) {
      full_listing.sizes_waiting = false;
      merge_sizes(std::move(full_listing.sized_names), std::move(full_listing.sizes), std::move(full_listing.hashes),
                  full_listing.folder);
    } else if (!full_listing.sizes_ended) {
      // Saved once the sizes are in: a catalogue of 100,000 files takes a
      // noticeable time to write.
      return;
    }
  }
  save_catalogue();
  check_sign_in_listing_end();
}

void model::fetch_listing(std::int32_t folder, std::uint64_t epoch, const std::vector<std::string>& ends) {
  if (!catalogue) return;
  std::string path = catalogue->folder_path(folder);
  platform.log(1, __LINE__, log_source, "fetch start");
  if (!storage_session) return;
  const std::int64_t id = next_request_id();
  if (full_listing.epoch == epoch) full_listing.json_request = id;
  auto done = [poster = poster, path, id, folder, epoch](openstack::object_list list) {
    on_listing_page(poster, list, path, id, folder, epoch);
  };
  // Ranges cut the whole container only.
  register_request(
      id, path.empty()
          ? storage_session->list_objects_in_ranges(ends, std::move(done), model_thread_reader(poster))
          : storage_session->list_objects(0, {}, 0, {}, path, 1, std::move(done), model_thread_reader(poster)));
}

void model::on_listing_page(const std::function<void(command)>& poster, const openstack::object_list& list,
                            const std::string& path, std::int64_t id, std::int32_t folder, std::uint64_t epoch) {
  std::vector<std::string> names;
  std::vector<std::int64_t> sizes;
  std::vector<content_hash> hashes;
  parse_listing_page(list, path.empty() ? 0 : path.size() + 1, names, sizes, hashes);
  poster([names = std::move(names), sizes = std::move(sizes), hashes = std::move(hashes), path, id, folder,
          epoch](model& m) mutable {
    m.on_fetch_end(std::move(names), std::move(sizes), std::move(hashes), path, id, folder, epoch);
  });
}

void model::on_fetch_end(std::vector<std::string> names, std::vector<std::int64_t> sizes,
                         std::vector<content_hash> hashes, const std::string& path, std::int64_t id,
                         std::int32_t folder, std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  platform.log(1, __LINE__, log_source, "fetch end");
  if (full_listing.epoch == epoch) {
    full_listing.sizes_ended = true;
    switch (full_listing.names) {
      case sign_in_listing::names_state::failed:
        return;
      case sign_in_listing::names_state::awaited:
        // A JSON entry counts only for a name the plain listing gave.
        full_listing.sizes_waiting = true;
        full_listing.sized_names = std::move(names);
        full_listing.sizes = std::move(sizes);
        full_listing.hashes = std::move(hashes);
        full_listing.folder = folder;
        return;
      default:
        break;
    }
  }
  merge_sizes(std::move(names), std::move(sizes), std::move(hashes), folder);
  // The names applied before are saved also when no size came.
  save_catalogue();
  check_sign_in_listing_end();
}

void model::merge_sizes(std::vector<std::string> names, std::vector<std::int64_t> sizes,
                        std::vector<content_hash> hashes, std::int32_t folder) {
  if (names.empty()) return;
  // Only entries with all three values are merged.
  const std::size_t complete = std::min(names.size(), std::min(sizes.size(), hashes.size()));
  names.resize(complete);
  sizes.resize(complete);
  hashes.resize(complete);
  drop_unaddressable(*this, names, sizes, hashes);
  std::vector<std::int32_t> changed = catalogue->merge_listing(names, sizes, hashes);
  save_catalogue();
  if (std::find(changed.begin(), changed.end(), folder) == changed.end()) changed.push_back(folder);
  for (const std::int32_t f : changed) send_folder_view(f);
  platform.log(1, __LINE__, log_source, "processed");
}

}  // namespace ov
