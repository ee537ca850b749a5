#include <algorithm>
#include <utility>

#include "model/model/listing_bounds.h"
#include "model/model/listing_page.h"
#include "model/model/model.h"
#include "services/openstack/identity_answer.h"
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

// Why a listing whose pages ended so failed, as the store showed it.
listing_failure failure_of(openstack::ranged_listing::outcome result, int status, bool cancelled) {
  listing_failure failure;
  failure.status = status;
  if (result == openstack::ranged_listing::outcome::over_budget) {
    failure.why = listing_failure::cause::too_large;
  } else if (result == openstack::ranged_listing::outcome::unreadable) {
    failure.why = listing_failure::cause::unreadable;
  } else if (status == 401) {
    failure.why = listing_failure::cause::session_ended;
  } else if (openstack::is_identity_fault(status)) {
    failure.why = identity_fault_reason(status) == failure_reason::sign_in_no_answer
                      ? listing_failure::cause::sign_in_no_answer
                      : listing_failure::cause::sign_in_failed;
  } else if (status != 0) {
    failure.why = listing_failure::cause::refused;
  } else {
    failure.why = cancelled ? listing_failure::cause::cancelled : listing_failure::cause::no_answer;
  }
  return failure;
}

}  // namespace

void model::start_sign_in_listing(std::uint64_t epoch) {
  if (epoch != account_epoch || !storage_session) return;
  // An earlier sign-in's listing, not yet cut into ranges, would wait for
  // its cut for ever: it is stopped, and its end forgets its request.
  if (full_listing.run) registry->cancel(full_listing.request);
  full_listing = {};
  listing_failure_watchers.clear();
  full_listing.epoch = epoch;
  full_listing.names = sign_in_listing::names_state::awaited;
  full_listing.cancel_round = cancel_round;
  platform.log(1, __LINE__, log_source, "fetch start");
  const std::int64_t id = next_request_id();
  full_listing.request = id;
  auto pages = std::make_shared<listed_pages>();
  // Pages are taken on the model thread (the reader), each range's in
  // order, so that the ranges join in the store's order at the end.
  auto take = [pages](std::size_t range, const openstack::object_list& page) { return pages->add(range, page); };
  auto done = [poster = poster, pages, id, epoch](openstack::ranged_listing::outcome result) {
    poster([pages, id, epoch, result](model& m) { m.on_listing_end(id, epoch, result, pages->join()); });
  };
  auto [run, token] = storage_session->list_all_pages(std::move(take), std::move(done), model_thread_reader(poster),
                                                      listing_budget_bytes);
  full_listing.run = std::move(run);
  register_request(id, std::move(token));
  read_store_facts(epoch);
}

void model::list_names(std::uint64_t epoch) {
  if (epoch != account_epoch || !storage_session || full_listing.epoch != epoch || !full_listing.run) return;
  // The listing goes in name ranges at once. A saved catalogue tells where
  // the names lie; on a first sign-in the top level's folders do.
  if (!catalogue || catalogue->file_count() > 0 || catalogue->folder_count() > 1) {
    full_listing.run->cut(catalogue ? catalogue_range_ends(*catalogue, listing_range_count)
                                    : std::vector<std::string>());
    return;
  }
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->list_objects(
      1, {}, 0, {}, {}, 1,
      [poster = poster, id, epoch](openstack::object_list list) {
        const bool listed = list.text != nullptr;
        const int status = list.failed_status;
        std::vector<std::string> folders;
        folders.reserve(list.subdirs.size());
        for (const json_span subdir : list.subdirs) folders.push_back(list.decoded(subdir));
        poster([id, epoch, listed, status, folders = std::move(folders)](model& m) mutable {
          m.on_top_level(id, epoch, listed ? -1 : status, std::move(folders));
        });
      },
      model_thread_reader(poster)));
}

void model::on_top_level(std::int64_t id, std::uint64_t epoch, int failed_status, std::vector<std::string> folders) {
  if (failed_status >= 0) {
    // Part of the sign-in's listing: failing, it fails that listing.
    const listing_failure why = failure_of(openstack::ranged_listing::outcome::failed, failed_status,
                                           full_listing.cancel_round != cancel_round);
    on_names_failed(id, epoch, &why);
    return;
  }
  forget_request(id);
  if (epoch != account_epoch || !storage_session || full_listing.epoch != epoch || !full_listing.run) return;
  full_listing.run->cut(folder_range_ends(std::move(folders), listing_range_count));
}

void model::on_listing_end(std::int64_t id, std::uint64_t epoch, openstack::ranged_listing::outcome result,
                           listed_objects listed) {
  forget_request(id);
  // Its first page may fail while the catalogue is still loading: the
  // listing has failed all the same, and is not cut once the catalogue is in.
  if (epoch != account_epoch || full_listing.epoch != epoch) return;
  const int failed_status = full_listing.run ? full_listing.run->failed_status() : 0;
  full_listing.run.reset();
  platform.log(1, __LINE__, log_source, "fetch end");
  if (full_listing.names != sign_in_listing::names_state::awaited) return;
  if (result == openstack::ranged_listing::outcome::over_budget) {
    platform.log(4, __LINE__, log_source,
                 "The account's listing was stopped: it would have held more than " +
                     std::to_string(listing_budget_bytes >> 10) + " KiB");
  } else if (result == openstack::ranged_listing::outcome::session_ended) {
    full_listing.session_ended = true;
    platform.log(4, __LINE__, log_source,
                 "The account's listing was stopped: the storage service refused the session's token, and no new "
                 "one could be had");
  } else if (result == openstack::ranged_listing::outcome::unreadable) {
    // What it read before the fault lacks whatever came after it: applied,
    // it would take those files for gone.
    platform.log(4, __LINE__, log_source,
                 "The account's listing was stopped: a page of it was not a whole JSON listing (cut short, or with "
                 "a NUL byte or bytes that are not UTF-8)");
  }
  if (result != openstack::ranged_listing::outcome::complete) {
    const listing_failure why = failure_of(result, failed_status, full_listing.cancel_round != cancel_round);
    on_names_failed(0, epoch, &why);
    return;
  }
  // An empty container: there is nothing to apply, and nothing failed.
  if (listed.names.empty()) {
    on_names_failed(0, epoch, nullptr);
    return;
  }
  on_catalogue_ready(std::move(listed), epoch);
}

void model::on_names_failed(std::int64_t id, std::uint64_t epoch, const listing_failure* why) {
  if (id != 0) forget_request(id);
  if (epoch != account_epoch || full_listing.epoch != epoch) return;
  if (full_listing.names != sign_in_listing::names_state::awaited) return;
  full_listing.names = sign_in_listing::names_state::failed;
  // Nothing of it is applied: its pages still coming would go nowhere.
  if (full_listing.run) registry->cancel(full_listing.request);
  if (why) {
    full_listing.failed = true;
    full_listing.failure = *why;
    platform.log(4, __LINE__, log_source,
                 "The account's listing failed" +
                     (why->status != 0 ? ": the storage service answered " + std::to_string(why->status)
                                       : std::string()));
  }
  check_sign_in_listing_end();
  if (!why || listing_failure_watchers.empty()) return;
  auto watchers = std::move(listing_failure_watchers);
  listing_failure_watchers.clear();
  const listing_failure told = told_listing_failure();
  for (auto& tell : watchers) tell(told);
}

void model::on_catalogue_ready(listed_objects listed, std::uint64_t epoch) {
  if (epoch != account_epoch || !catalogue) return;
  for (const std::string& name : listed.impossible) {
    platform.log(1, __LINE__, log_source,
                 "Skipped \"" + name + "\": no object can have this name (it holds U+0000 or half a surrogate pair)");
  }
  // A time not given is one not known.
  listed.times.resize(listed.names.size(), 0);
  drop_unaddressable(*this, listed.names, listed.sizes, listed.hashes, listed.times);
  catalogue->apply_listed_names(listed.names);
  note_static_large_objects(listed.static_tags);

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
    // It did not fail: nobody is told of a failure.
    listing_failure_watchers.clear();
  }
  // Only the entries that gave a size are merged.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < listed.names.size(); ++i) {
    if (listed.sizes[i] < 0) continue;
    if (kept != i) {
      listed.names[kept] = std::move(listed.names[i]);
      listed.sizes[kept] = listed.sizes[i];
      listed.hashes[kept] = listed.hashes[i];
      listed.times[kept] = listed.times[i];
    }
    ++kept;
  }
  listed.names.resize(kept);
  listed.sizes.resize(kept);
  listed.hashes.resize(kept);
  listed.times.resize(kept);
  const auto empty_files = take_listed_empty_files(listed);
  merge_sizes(std::move(listed.names), std::move(listed.sizes), std::move(listed.hashes), 0);
  // The names applied are saved also when no size came.
  save_catalogue();
  ask_zero_byte_files(empty_files);
  check_sign_in_listing_end();
}

void model::fetch_listing(std::int32_t folder, std::uint64_t epoch) {
  if (!catalogue) return;
  std::string path = catalogue->folder_path(folder);
  platform.log(1, __LINE__, log_source, "fetch start");
  if (!storage_session) return;
  const std::int64_t id = next_request_id();
  register_request(id, storage_session->list_objects(
                           0, {}, 0, {}, path, 1,
                           [poster = poster, path, id, folder, epoch](openstack::object_list list) {
                             on_listing_page(poster, list, path, id, folder, epoch);
                           },
                           model_thread_reader(poster)));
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
                         std::vector<content_hash> hashes, const std::string&, std::int64_t id, std::int32_t folder,
                         std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  platform.log(1, __LINE__, log_source, "fetch end");
  merge_sizes(std::move(names), std::move(sizes), std::move(hashes), folder);
  save_catalogue();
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
