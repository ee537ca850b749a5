#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/catalogue/catalogue_file.h"
#include "model/catalogue/content_index.h"
#include "model/catalogue/records.h"
#include "model/model/action_report.h"
#include "model/model/directory_notification.h"
#include "model/model/file_edits.h"
#include "model/model/listing_page.h"
#include "model/model/model_gate.h"
#include "model/model/report_tally.h"
#include "model/model/request_registry.h"
#include "model/model/service_addresses.h"
#include "model/os/os_io.h"
#include "model/os/ui_callback.h"
#include "model/os/worker.h"
#include "model/platform/custom_platform.h"
#include "services/kelvo/kelvo_session.h"
#include "services/openstack/object_list.h"
#include "services/openstack/session.h"
#include "services/openstack/store_facts.h"
#include "services/platform/cancellation_token.h"

namespace ov {

struct transfer_progress;
class thumbnail_queue;

// The single owner of the account state. All of its work runs as commands on
// the model thread, which drains one queue newest first; completions from
// other threads come back into that queue through the poster.
//
// The owner's shutdown order: stop(), then release the worker (which joins
// the model thread), and only then destroy the model.
class model {
 public:
  using command = std::function<void(model&)>;
  // Empty on success; login_failed, or for a storage address that is
  // refused, why in plain words (to be shown as it stands).
  using sign_in_callback = std::function<void(std::string error)>;
  using config_callback = std::function<void(std::string name, std::string password)>;
  using folder_reply = std::function<void(std::string title, DirectoriesDetail folders, FilesDetail files,
                                          std::vector<std::string> folder_names, std::vector<std::string> file_names)>;

  // Starts the model thread and the thumbnail thread through the worker,
  // which is not kept.
  model(std::shared_ptr<Worker> worker, std::string data_directory, std::shared_ptr<OsIo> os_io,
        std::shared_ptr<UiCallback> ui_callback, bool logging_enabled, service_addresses addresses = {});
  model(const model&) = delete;
  model& operator=(const model&) = delete;
  ~model();

  // Callable from any thread; returns at once.
  void post(command cmd);
  // Drops the command, without running it, while one with the same key is
  // queued or running its synchronous part.
  void post_keyed(int key, command cmd);
  // Callable from any thread. The running command, if any, runs to its end;
  // queued ones never run. Closes the gate, so posters drop from now on.
  // The thumbnail thread ends once the thumbnail in progress is made.
  void stop();

  // Any thread: nothing queued, no command running and no thumbnail being
  // made, at this instant.
  bool idle();

  // Runs the work on the UI thread.
  static void post_to_ui(const std::shared_ptr<UiCallback>& ui, std::function<void()> work);
  // A level-1 trace line, written only while logging is on; any thread.
  void log(int line, const char* file, const std::string& message) { platform.log(1, line, file, message); }

  static constexpr int sign_in_key = 1;
  static constexpr int load_config_key = 2;
  static constexpr const char* login_failed = "Login failed";

  // ---- requests (model thread, except where said) ----
  std::int64_t next_request_id();
  // Under the id the caller issued for this request, so a request started
  // in between cannot take its place.
  void register_request(std::int64_t id, std::shared_ptr<CancellationToken> token);
  // Any thread; the UI-thread task of forget_request runs it.
  void unregister_request(std::int64_t id);
  // A completion's bookkeeping: the entry goes on the UI thread, later.
  void forget_request(std::int64_t id);
  // Cancels every running request; files still downloading go back to remote.
  int cancel_requests();
  // "Cancel All": also saves and resends every listened folder.
  void cancel_all_tasks(std::function<void(unsigned long long)> callback);

  // ---- the last sign-in and config.bin ----
  // The callback gets (name, password) once, on the I/O thread.
  void load_config(config_callback callback);
  // The payload of a protected file in the data directory, empty when it is
  // missing or damaged, delivered on the I/O thread.
  void read_data_file(const std::string& name, std::function<void(std::vector<std::uint8_t>)> done);
  static void parse_config(const std::vector<std::uint8_t>& bytes, const config_callback& callback,
                           const std::function<void(command)>& poster);
  static std::vector<std::uint8_t> config_payload(const std::string& name);

  // ---- the catalogue file ----
  // Writes when the catalogue changed since the last write and none is in
  // flight; a change made meanwhile is written when that write completes,
  // or once catalogue_save_interval_ms have passed since it started.
  void save_catalogue();
  // A write that waits for the pace of writes goes at once; model thread,
  // as the model stops.
  void write_postponed_catalogue();
  // Never null: a missing or damaged file gives the root only.
  static std::unique_ptr<content_index> parse_catalogue_file(const std::vector<std::uint8_t>& bytes);
  void install_catalogue(std::unique_ptr<content_index> loaded, empty_file_answers answers = {});

  // ---- sign-in and sign-out ----
  // One attempt, carried along its chain of continuations.
  struct sign_in_attempt {
    std::string email;
    // Wiped once it is stored, or once the attempt is over.
    mutable secret_text password;
    bool remember = false;
    sign_in_callback callback;
    std::uint64_t epoch = 0;
  };
  using attempt_ptr = std::shared_ptr<const sign_in_attempt>;

  void post_sign_in(std::string email, std::string password, bool remember, sign_in_callback callback);
  void sign_in(std::string email, secret_text password, bool remember, sign_in_callback callback);
  void install_storage_session(std::unique_ptr<openstack::session> session, const std::string& refusal,
                               const attempt_ptr& attempt, std::int64_t id);
  void open_cache_dir(const attempt_ptr& attempt);
  void load_catalogue(bool cache_dir_made, const attempt_ptr& attempt);
  void finish_sign_in(const attempt_ptr& attempt, bool ok);
  void store_password(const std::string& key, const secret_text& value);
  // Removes the account's entry from the credential store, so that none is
  // left listed once the password is not to be remembered.
  void forget_password(const std::string& key);
  // After a password change: a password remembered for the signed-in
  // account is replaced by the new one, so the next start signs in with it.
  // Nothing is stored when none is remembered or the account has changed
  // since `epoch`.
  void replace_remembered_password(std::uint64_t epoch, const secret_text& password);
  // The callback runs once the account is forgotten and its local data gone.
  void sign_out(std::function<void()> callback);
  void reset_account();

  // ---- the full listing, once per sign-in ----
  // The JSON listing of the whole container, in name ranges listed at once
  // under one budget: its first request goes out while the catalogue
  // loads; the ranges are cut at the saved catalogue's names or, on a first
  // sign-in, at the top level's folders, listed first. Its pages are read
  // on the model thread; once all are in, the names are applied, unfinished
  // transfers restarted and the sizes and hashes merged.
  void start_sign_in_listing(std::uint64_t epoch);
  void list_names(std::uint64_t epoch);
  // `failed_status` is -1 for a listing that came, else the store's status
  // for the page that failed it (0 when none came).
  void on_top_level(std::int64_t id, std::uint64_t epoch, int failed_status, std::vector<std::string> folders);
  void on_listing_end(std::int64_t id, std::uint64_t epoch, openstack::ranged_listing::outcome result,
                      listed_objects listed);
  // A failed listing: nothing of it is applied, and its watchers are told
  // why. `id`, when not 0, is the request that failed.
  // `why` is null for an empty container, which is no failure.
  void on_names_failed(std::int64_t id, std::uint64_t epoch, const listing_failure* why = nullptr);
  // The listing's failure, as the watchers are told it now.
  listing_failure told_listing_failure() const;
  void on_catalogue_ready(listed_objects listed, std::uint64_t epoch);
  // The JSON listing of one folder's path, merged into the catalogue.
  void fetch_listing(std::int32_t folder, std::uint64_t epoch);
  static void on_listing_page(const std::function<void(command)>& poster, const openstack::object_list& list,
                              const std::string& path, std::int64_t id, std::int32_t folder, std::uint64_t epoch);
  // Merges a JSON listing into the catalogue, saves, and resends the views
  // of the folders it changed and of the listed one.
  void merge_sizes(std::vector<std::string> names, std::vector<std::int64_t> sizes, std::vector<content_hash> hashes,
                   std::int32_t folder);
  void on_fetch_end(std::vector<std::string> names, std::vector<std::int64_t> sizes, std::vector<content_hash> hashes,
                    const std::string& path, std::int64_t id, std::int32_t folder, std::uint64_t epoch);

  // ---- folders and their listeners ----
  // Any thread: posts the list-folder command. The reply runs on the model
  // thread; none comes while there is no catalogue.
  void open_folder(std::int32_t folder, std::weak_ptr<directory_notification> listener, folder_reply reply);
  // Whether the listing of the whole account after this sign-in is still
  // under way: the catalogue does not hold the account's rows yet.
  bool sign_in_listing_running() const;
  // Tells `told` (on the model thread) true at once when that listing is
  // under way and false once it has ended, or false at once when none is.
  // A sign-out drops it.
  void watch_sign_in_listing(std::function<void(bool under_way)> told);
  // Tells `told` (on the model thread) once this sign-in's listing has
  // failed, at once when it already has; never when it succeeds. A
  // sign-out drops it.
  void watch_sign_in_listing_failure(std::function<void(const listing_failure&)> told);
  // Where the listing may have ended: tells the watchers when it has.
  void check_sign_in_listing_end();
  void list_folder(std::int32_t folder, const std::weak_ptr<directory_notification>& listener,
                   const folder_reply& reply);
  std::shared_ptr<directory_notification> find_observer(std::int32_t folder);
  void send_folder_view(std::int32_t folder);
  void notify_file_added(std::int32_t file, std::int32_t before_file);
  void notify_file_changed(std::int32_t file);
  void notify_file_removed(std::int32_t file);
  void notify_progress(std::int32_t file, std::int32_t percent);
  void notify_folder_added(std::int32_t folder, std::int32_t before_folder);
  // Pairs of (folder id, file id), sorted, as folder_file_pairs gives them.
  void notify_file_states(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs);

  // ---- delete, rename, create folder, open and save ----
  using file_rename_reply = std::function<void(file_rename_result)>;
  using folder_rename_reply = std::function<void(folder_rename_result)>;
  using folder_create_reply = std::function<void(folder_create_result)>;
  using open_reply = std::function<void(FileType, std::string path)>;
  // What a delete, rename or download could not do, told once every file of
  // it has settled (after the questions to the store that cut-off requests
  // need, after "Cancel All"); never after a sign-out.
  using report_reply = report_tally::reply;
  // What a save did: how many files were saved, how many of them under
  // another name than their own (the name was taken), the stored paths of
  // those that could not be saved at all, and of those left out because
  // they are not downloaded yet (remote or still downloading), sorted.
  struct save_report {
    std::size_t saved = 0;
    std::size_t renamed = 0;
    std::vector<std::string> failed;
    std::vector<std::string> not_downloaded;
  };
  using save_reply = std::function<void(const save_report&)>;

  // Any thread: each posts its operation and returns at once.
  void post_delete_selection(std::vector<std::int32_t> folders, std::vector<std::int32_t> files,
                             report_reply report = {});
  void post_download_selection(std::vector<std::int32_t> folders, std::vector<std::int32_t> files,
                               report_reply report = {});
  void post_rename_file(std::int32_t file, std::string new_name, file_rename_reply reply, report_reply report = {});
  void post_rename_folder(std::int32_t folder, std::string new_name, folder_rename_reply reply,
                          report_reply report = {});
  void post_open_file(std::int32_t file, open_reply reply);

  // Model thread. The replies run on the model thread, except open_file's,
  // which runs on the UI thread; none comes while there is no catalogue.
  // A delete's report names the files and the selected folders' markers
  // that are still on the store.
  void delete_selection(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                        const report_reply& report = {});
  // A file whose delete fails goes back to its state in `restore` (remote
  // where the list has no entry for it).
  void delete_pending_files(const std::vector<std::int32_t>& files, const std::vector<FileState>& restore = {},
                            const std::shared_ptr<report_tally>& tally = nullptr);
  void finish_delete(std::int32_t file, int status, FileState restore, std::int64_t id, std::uint64_t epoch,
                     const report_slot& slot = {});
  // Once it is known whether the store still holds the file; `status` is
  // what the delete was answered.
  void settle_delete(std::int32_t file, bool gone, FileState restore, int status, const report_slot& slot);
  // Removes the file's entry, tells the listeners and saves; the folders it
  // leaves empty lose their markers (or, being renamed, move them).
  void remove_file_entry(std::int32_t file);
  void delete_folder_marker(std::int32_t folder, const report_slot& slot = {});
  void finish_folder_marker_delete(std::int32_t folder, int status, std::int64_t id, std::uint64_t epoch,
                                   const report_slot& slot = {});
  // Once it is known whether the store still holds the folder's marker.
  void settle_marker_delete(std::int32_t folder, bool gone, int status, const report_slot& slot);
  // The folder's marker is not on the store (any more): an empty folder
  // goes, with the folders above that were left only for it.
  void folder_marker_gone(std::int32_t folder);
  // The marker is still on the store: the folder, and every folder above
  // it that was hidden with it, is shown again.
  void reshow_hidden_folders(std::int32_t folder);
  // Flags an empty folder removed and tells its parent's listener.
  void remove_empty_folder(std::int32_t folder);
  // A rename's report names, by their old names, the files that could not
  // be moved whole (a copy that failed, or a source still on the store); a
  // rename refused before anything was sent gives none.
  void rename_file(std::int32_t file, const std::string& new_name, const file_rename_reply& reply,
                   const report_reply& report = {});
  // Told whether the server took the copy; without a storage session the
  // change stays in the catalogue, which counts as taken.
  using copy_done = std::function<void(bool copied)>;
  void move_object(std::int32_t old_file, std::int32_t new_file, copy_done done = {}, const report_slot& slot = {});
  void on_copy_result(int status, const std::string& old_path, std::int32_t old_file, std::int32_t new_file,
                      std::int64_t id, std::uint64_t epoch, const copy_done& done, const report_slot& slot = {});
  void finish_source_delete(int status, std::int32_t old_file, std::int64_t id, std::uint64_t epoch,
                            const report_slot& slot = {});
  void move_folder_marker(std::int32_t old_folder, std::int32_t new_folder);
  void finish_marker_copy(int status, std::int32_t old_folder, std::int32_t new_folder, std::int64_t id,
                          std::uint64_t epoch);
  // How a marker's copy ended.
  enum class marker_copy { made, made_old_kept, no_marker, failed };
  void settle_marker_copy(std::int32_t old_folder, std::int32_t new_folder, marker_copy outcome);
  // Starts the marker move of an old folder of a running folder rename once
  // it holds nothing; false when the folder is not one.
  bool move_marker_when_empty(std::int32_t old_folder);
  void rename_folder(std::int32_t folder, const std::string& new_name, const folder_rename_reply& reply,
                     const report_reply& report = {});
  void create_folder(std::int32_t parent, const std::string& name, const folder_create_reply& reply);
  // Also for the folders of an upload; the reply may be empty. The folder's
  // id, or 0 when none could be made.
  std::int32_t create_folder_request(std::int32_t parent, const std::string& name, const folder_create_reply& reply);
  // The marker's answer: a folder that this request made, and that the
  // store did not take, goes again.
  void finish_folder_marker(std::int32_t folder, bool made_here, bool stored, int status, std::uint64_t epoch,
                            const folder_create_reply& reply);
  void open_file(std::int32_t file, const open_reply& reply);
  // The copy handed to another program, once the file's kind is known.
  void open_cached_copy(std::int32_t file, const open_reply& reply);
  // ---- what the store holds after a request that got no reply ----
  // Such a request (cancelled, or cut off) may have reached the store all
  // the same, so the catalogue asks the store instead of guessing.
  using presence_done = std::function<void(model&, object_presence)>;
  // Asks whether the object, named as the requests name it, is on the
  // store; a few questions go out at a time. done runs on the model thread,
  // once, unless the account has changed by then.
  void check_object(const std::string& object, presence_done done);
  void start_object_checks();
  void finish_object_check(int status, std::int64_t id, std::uint64_t epoch, const presence_done& done);
  // "Cancel All": the questions not yet asked end unknown.
  void end_waiting_checks();
  // Why a request of the slot's action answered `status` did not happen.
  failure_reason request_failure_of(const report_slot& slot, int status) const {
    return request_failure(status, slot.cancel_came(cancel_round));
  }

  // The reply, when given, comes once the copies are done (or at once when
  // there is nothing to copy).
  void save_files(const std::string& directory, const std::vector<std::int32_t>& folders,
                  const std::vector<std::int32_t>& files, save_reply reply = {});
  // The save itself, once the kinds of the files it takes are known.
  void copy_saved_files(const std::string& directory, const std::vector<std::int32_t>& folders,
                        const std::vector<std::int32_t>& files, const save_reply& reply);

  // ---- the account API ----
  using status_callback = std::function<void(http_status)>;
  using message_callback = std::function<void(http_status, std::string)>;
  using profile_callback = std::function<void(http_status, kelvo_session::user_profile)>;
  using billing_callback = std::function<void(http_status, kelvo_session::billing)>;
  using plans_callback = std::function<void(http_status, std::vector<kelvo_session::plan>)>;

  // Any thread: each posts its operation and returns at once.
  void post_get_profile(profile_callback callback);
  void post_change_forumname(std::string forum_name, status_callback callback);
  void post_change_password(std::string current_password, std::string new_password, status_callback callback);
  void post_edit_profile(std::string name, std::string address, std::string phone, std::string company,
                         status_callback callback);
  void post_store_receipt(std::string plan, std::string receipt_data, status_callback callback);
  void post_check_forumname(std::string forum_name, message_callback callback);
  void post_sign_up(std::string email, std::string name, std::string forum_name, std::string password,
                    message_callback callback);

  // Model thread. Each callback is called once, on the model thread. Those
  // for the signed-in account answer http_status::kelvo_session at once,
  // with an empty record, when there is no account session.
  void get_profile(profile_callback callback);
  void get_billing(billing_callback callback);
  void get_plans(plans_callback callback);
  void check_forumname(const std::string& forum_name, message_callback callback);
  void change_forumname(const std::string& forum_name, status_callback callback);
  // A change that succeeds gives the storage session the new password for
  // its renewals, and the credential store too when it remembers one.
  void change_password(const secret_text& current_password, const secret_text& new_password,
                       status_callback callback);
  void edit_profile(const std::string& name, const std::string& address, const std::string& phone,
                    const std::string& company, status_callback callback);
  void sign_up(const std::string& email, const std::string& name, const std::string& forum_name,
               const secret_text& password, message_callback callback);
  // Sent for the current account name, empty after a sign-out.
  void send_store_receipt(const std::string& plan, const std::string& receipt_data, status_callback callback);

  // The account half of a sign-in; its answer goes on to the cache folder
  // whatever it is, since the storage session alone makes a sign-in.
  void start_account_sign_in(const attempt_ptr& attempt);
  void install_account_session(http_status status, std::unique_ptr<kelvo_session> session, const attempt_ptr& attempt,
                               std::int64_t id);

  // ---- downloads, transfer progress and thumbnails ----
  // The path of a file's cached copy under the cache directory.
  std::string cache_path(const content_hash& hash, const std::string& name) const;
  // The report names the files that did not end cached.
  void download_selection(const std::vector<std::int32_t>& folders, const std::vector<std::int32_t>& files,
                          const report_reply& report = {});
  void start_download(std::int32_t file, const report_slot& slot = {});
  // Posted by a transfer's progress callback while no poll is waiting.
  void poll_download_progress(std::int32_t file, const std::weak_ptr<transfer_progress>& progress);
  void poll_upload_progress(std::int32_t file, const std::weak_ptr<transfer_progress>& progress);
  // The progress callback of a transfer; it holds the record and the poster
  // only, never the model.
  static std::function<void(Progress)> progress_reporter(const std::function<void(command)>& poster, std::int32_t file,
                                                         std::shared_ptr<transfer_progress> record, bool upload);
  void finish_download(std::int32_t file, int status, long long count, content_hash reply_hash,
                       content_hash expected_hash, std::int64_t id, std::uint64_t epoch, const report_slot& slot = {});
  void make_thumbnail(std::int32_t file, content_hash hash, bool skip_platform);
  void refresh_thumbnail(std::int32_t file);
  // The request of each file's running download, so that only its own
  // completion settles the file; a cancelled one still queued behind it
  // completes later and must change nothing.
  std::unordered_map<std::int32_t, std::int64_t> running_downloads;
  std::uint64_t running_downloads_epoch = 0;

  // ---- large objects ----
  // What the listing and the HEADs told of the account's large objects, by
  // file, for the account of `large_objects_epoch`: the static ones from
  // each sign-in's listing, the dynamic ones from the HEADs of files listed
  // empty, this sign-in's or those the saved catalogue kept.
  std::unordered_map<std::int32_t, openstack::large_object_facts> large_objects;
  std::uint64_t large_objects_epoch = 0;
  // The facts of a file that is a large object; null for any other.
  const openstack::large_object_facts* large_object_of(std::int32_t file) const;
  // Model thread, from the sign-in's listing: the static ones it named.
  void note_static_large_objects(const std::vector<std::pair<std::string, content_hash>>& tags);
  // Until every empty file of the sign-in's listing has its answer, a
  // dynamic large object not yet known may use any segment: none is taken
  // then.
  bool large_objects_unknown() const;
  // A large object's delete (model_large_deletes.cpp): its manifest, and of
  // its segments those in another container than the user's (whose
  // objects are the user's files) that no other known manifest uses. A
  // manifest that names anything outside this account's plain names, and
  // any large object in a container that keeps versions (an older version
  // may name the same segments), go alone.
  struct large_delete {
    std::int32_t file = -1;
    std::int64_t id = 0;
    openstack::session::status_done done;
  };
  // What the known static manifests list, read once for a batch of deletes.
  struct segment_census;
  void delete_large_objects(std::vector<large_delete> deletes);
  void on_census_manifest(const std::shared_ptr<segment_census>& census, std::int32_t file, int status, bool readable,
                          std::vector<openstack::segment_name> segments, std::int64_t id);
  void send_large_deletes(const segment_census& census);
  void send_large_delete(const large_delete& d, const segment_census& census);
  // A renamed large object's facts go with its new entry.
  void carry_large_object(std::int32_t from, std::int32_t to);
  void forget_large_object(std::int32_t file);

  // ---- files listed empty ----
  // A dynamic large object lists as an empty file, so every file listed
  // empty (none a folder marker) is asked with HEAD, a few at a time. What
  // each answered is kept with the catalogue, with the file's listed time:
  // a later sign-in asks only the files new or listed at another time since.
  empty_file_answers empty_answers;
  // Of this sign-in's listing, the files listed empty at a time no answer
  // is kept for, with that time: waiting in the queue, asked, or asked in
  // vain. Their answer takes them out.
  std::unordered_map<std::int32_t, std::int64_t> unasked_files;
  std::deque<std::int32_t> zero_byte_files;
  std::uint64_t zero_byte_epoch = 0;
  std::size_t zero_byte_heads_running = 0;
  static constexpr std::size_t zero_byte_heads_at_once = 4;
  // The account whose listing has handed its empty files to the queue.
  std::uint64_t empty_files_listed_epoch = 0;
  // The uses (a download, an open, a save) that wait for a file's own HEAD,
  // sent at the use ahead of the queue, a few at a time of their own; each
  // is told the status.
  using empty_file_waiter = std::function<void(model&, int status)>;
  std::unordered_map<std::int32_t, std::vector<empty_file_waiter>> waiting_uses;
  std::deque<std::int32_t> use_head_files;
  std::size_t use_heads_running = 0;
  static constexpr std::size_t use_heads_at_once = 4;

  // The saved answers of a catalogue just installed; the queue starts anew.
  void restore_empty_answers(empty_file_answers answers);
  // From the sign-in's listing, before its sizes are merged: the files it
  // gives as empty, each with its listed time. A dynamic large object whose
  // answer is kept is given the size and tag it found, in place of the
  // listing's 0 bytes and MD5 of nothing, so that its row, and a cached
  // copy that still matches, stay as they were.
  std::vector<std::pair<std::int32_t, std::int64_t>> take_listed_empty_files(listed_objects& listed);
  // Queues those that no answer kept was given at their listed time, and
  // lets go of the answers of files no longer listed empty.
  void ask_zero_byte_files(const std::vector<std::pair<std::int32_t, std::int64_t>>& listed);
  void send_zero_byte_heads();
  void on_zero_byte_head(std::int32_t file, int status, const openstack::large_object_facts& facts, std::int64_t id,
                         std::uint64_t epoch);
  // What a HEAD found, applied to the file while it is still as listed.
  void settle_empty_file(std::int32_t file, int status, const openstack::large_object_facts& facts);
  // Whether the store has yet to say what the file is: listed empty at a
  // time not asked about, or empty with no answer kept at all.
  bool kind_unknown(std::int32_t file) const;
  // Every empty file of this sign-in's listing has its answer.
  bool empty_files_answered() const;
  // Asks the store about each of the files, each with a HEAD of its own,
  // then calls `then` with the status each was answered, once all have
  // answered; at once when there are none. Dropped with the account.
  using empty_file_statuses = std::unordered_map<std::int32_t, int>;
  void ask_before_use(const std::vector<std::int32_t>& files,
                      std::function<void(model&, const empty_file_statuses&)> then);
  void send_use_heads();
  // "Cancel All": the uses whose HEAD has not gone yet end as cancelled.
  void end_waiting_use_heads();
  void on_use_head(std::int32_t file, int status, const openstack::large_object_facts& facts, std::int64_t id,
                   std::uint64_t epoch);
  // A download's files that were asked first, with their places in its
  // report, once the store has answered for them.
  void download_asked(const std::vector<std::int32_t>& files, const std::vector<report_slot>& slots,
                      const empty_file_statuses& statuses);

  // ---- uploads ----
  // What an upload's completion needs: the entry, the request, and the
  // entry's own values before it, which a failed re-upload gives back
  // because the server still holds the old object.
  struct upload_ticket {
    std::int32_t file = -1;
    std::int64_t id = 0;
    std::uint64_t epoch = 0;
    std::string local_path;
    std::string name;
    // The object it is sent to.
    std::string object;
    // No thumbnail came with the file: it is made from the cached copy.
    bool no_thumbnail = false;
    bool existed = false;
    FileState previous_state = FileState::remote;
    std::uint64_t previous_size = 0;
    content_hash previous_hash{0, 0};
    std::vector<std::uint8_t> previous_thumbnail;
    // Its place in the report of the action that asked for it.
    report_slot slot;
  };

  // Any thread: posts upload_file.
  void post_upload_file(std::int32_t folder, std::string name, std::string local_path,
                        std::vector<std::uint8_t> thumbnail, report_reply report = {});
  // Model thread. The report names the files that the store did not take
  // (refused, or never reached), each with the store's reason; one larger
  // than the store takes is refused before it is sent.
  void upload_file(std::int32_t folder, const std::string& name, const std::string& local_path,
                   std::vector<std::uint8_t> thumbnail, const report_slot& slot = {});
  void upload_files(std::int32_t folder, const std::vector<std::string>& names, const std::vector<std::string>& paths,
                    const std::vector<std::vector<std::uint8_t>>& thumbnails, const report_reply& report = {});
  // Relative paths with "/" between components; directories parents first.
  void upload_folder(std::int32_t folder, const std::string& root, const std::vector<std::string>& files,
                     const std::vector<std::string>& directories, const report_reply& report = {});
  // Sends the entry's file, once it is known to be within the store's limit.
  void send_upload(upload_ticket ticket);
  // Settles an upload of a file of `size` bytes that the store will not
  // take, as a refusal of it.
  void refuse_upload(const upload_ticket& ticket, failure_reason why, std::uint64_t size);
  // One directory of an upload_folder, into the map from relative directory
  // path (with its "/") to folder id.
  void folder_for_path(std::map<std::string, std::int32_t>& folders, const std::string& directory);
  void upload_into_path(std::int32_t folder, const std::string& root, const std::string& path,
                        const report_slot& slot = {});
  void finish_upload(const upload_ticket& ticket, int status, long long count, content_hash md5);
  // Removes what a torn upload left in the store.
  void delete_torn_object(const std::string& object);

  // ---- what the store says of itself, once per sign-in ----
  // Its /info and the container's HEAD; until they answer nothing is
  // known, and nothing is refused or asked again for it.
  void read_store_facts(std::uint64_t epoch);
  // A delete in a container that keeps versions: the store is asked what
  // it now serves under the name. `delete_done`: the store answered it with
  // success; else it was cut off or failed at the store's front, and the
  // version it was to delete, still served, says it was not done.
  void check_versioned_delete(std::int32_t file, int status, FileState restore, const report_slot& slot,
                              bool delete_done);
  void settle_versioned_delete(std::int32_t file, int status, const std::vector<Header>& headers, int head_status,
                               FileState restore, const report_slot& slot, bool delete_done);
  upload_limits limits_of_store() const;

  // ---- state ----
 private:
  std::shared_ptr<model_gate> gate;

 public:
  // Copied into every asynchronous completion; reaches the model through the
  // gate only.
  std::function<void(command)> poster;
  custom_platform platform;
  std::shared_ptr<UiCallback> ui_callback;
  // Shared with the reads of the files it decodes.
  std::shared_ptr<thumbnail_queue> thumbnails;
  // Shared with the UI-thread tasks that forget finished requests.
  std::shared_ptr<request_registry> registry;
  // No progress mutex here: each transfer's progress record carries its own
  // lock (transfer_progress.h), since progress arrives on the UI thread and
  // may outlive the model.
  std::string cache_dir;
  std::unordered_map<std::int32_t, std::weak_ptr<directory_notification>> observers;
  std::unordered_map<std::int32_t, std::int32_t> last_percent;
  std::unique_ptr<content_index> catalogue;
  std::unique_ptr<openstack::session> storage_session;
  // Null until an account sign-in gives one; the account operations answer
  // http_status::kelvo_session without it.
  std::unique_ptr<kelvo_session> account_session;
  std::string user_name;
  int saved_change_count = 0;
  bool saving = false;
  // A burst of changes (the completions of a delete of thousands of files)
  // would rewrite the whole catalogue back to back, each write with its
  // digest and its syncs: after a write has started, the next waits until
  // this many milliseconds have passed, and takes every change made
  // meanwhile. The first change after a quiet spell is written at once.
  int catalogue_save_interval_ms = 1000;
  std::chrono::steady_clock::time_point last_save_start{};
  bool save_postponed = false;

  service_addresses addresses;
  // Moved by every sign-in and sign-out; a continuation of another epoch
  // belongs to an account that is no longer there and drops itself.
  std::uint64_t account_epoch = 0;
  // Moved by every cancel_requests: a request of an action begun before it
  // that was cut off was cut off by it.
  std::uint64_t cancel_round = 0;
  // The sign-in's listing.
  struct sign_in_listing {
    enum class names_state { none, awaited, applied, failed };
    std::uint64_t epoch = 0;
    names_state names = names_state::none;
    std::int64_t request = 0;
    // Why it failed, once it has.
    bool failed = false;
    listing_failure failure;
    // The model's count of cancels as it began.
    std::uint64_t cancel_round = 0;
    // Until its ranges are cut and it has ended.
    std::shared_ptr<openstack::ranged_listing> run;
    // It failed because the store refused the token and no new one could
    // be had.
    bool session_ended = false;
  };
  sign_in_listing full_listing;
  // Of the account of store_facts_epoch only.
  openstack::store_facts store_facts;
  std::uint64_t store_facts_epoch = 0;
  std::vector<std::function<void(const listing_failure&)>> listing_failure_watchers;
  // What the sign-in's listing may hold at once, all its pages and ranges
  // together (services/openstack/listing_budget.h).
  std::size_t listing_budget_bytes = openstack::listing_budget::default_bytes;
  std::vector<std::function<void(bool)>> listing_watchers;
  // Files that the loaded catalogue left unfinished; the listing after the
  // sign-in finishes these, not transfers started meanwhile.
  std::vector<std::int32_t> unfinished_downloads;
  std::vector<std::int32_t> unfinished_deletes;
  std::vector<std::int32_t> unfinished_uploads;
  // Folders whose marker the store deleted while they still held a file or
  // a sub-folder, and the folders of a rename's new name until their marker
  // is copied: each goes once the last of what it holds has gone.
  std::unordered_set<std::int32_t> markerless_folders;
  // The questions to the store, of the account of `epoch` only.
  struct object_checks {
    std::uint64_t epoch = 0;
    std::deque<std::pair<std::string, presence_done>> waiting;
    int running = 0;
  };
  object_checks checks;
  static constexpr int checks_at_once = 4;
  // The old folders of running folder renames, of the account of `epoch`,
  // each with the folder it moves into: its marker moves once it is empty.
  struct folder_moves {
    std::uint64_t epoch = 0;
    std::unordered_map<std::int32_t, std::int32_t> into;
  };
  folder_moves moving_folders;
  // The map of this account's folder moves.
  std::unordered_map<std::int32_t, std::int32_t>& pending_folder_moves();

 private:
  // Writes of the account's local files (config.bin, the catalogue, the
  // credential) still in flight. The I/O thread takes its newest job first,
  // so sign-out clears the local data only when none is left.
  void begin_local_write() { ++local_writes; }
  void end_local_write();
  void when_local_writes_done(command next);
  void clear_account_data(const std::string& user, const std::function<void()>& callback);

  int local_writes = 0;
  std::vector<command> after_local_writes;
  // From sign-out until its local data is gone; sign-ins wait for the end.
  bool signing_out = false;
  std::vector<command> after_sign_out;

  // The queue part.
  void run_commands();
  void run_keyed(int key, const command& cmd);
  void enqueue_keyed(int key, command wrapper);
  // Appends under the queue mutex; wakes the loop on the change from empty.
  void enqueue_locked(command cmd);

  std::vector<command> commands;
  std::mutex queue_mutex;
  std::condition_variable queue_signal;
  bool stopping = false;
  std::unordered_set<int> pending_keys;
  bool running_command = false;
};

}  // namespace ov
