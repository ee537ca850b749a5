/*
 * Finds out by HEAD requests what the files listed with no bytes really are, since a dynamic
 * manifest is listed just like an empty file. Rows from a listing become file and time pairs,
 * which are queued in the background, while a file about to be used is asked through a second
 * queue. Replies from both queues pass through settle_empty_file, which updates empty_answers,
 * large_objects and the catalogue row. Files still to be asked stay in unasked_files, and a reply
 * from another account epoch is ignored.
 */
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/model/model.h"
#include "services/openstack/etag.h"

namespace ov {

namespace {

// The MD5 of no bytes, which the listing gives every empty object and every
// dynamic large object's manifest.
const content_hash& empty_md5() {
  static const content_hash md5 = openstack::parse_md5("d41d8cd98f00b204e9800998ecf8427e");
  return md5;
}

// Only a dynamic manifest with a length and a tag is more than the empty
// file it was listed as.
bool is_dynamic(const openstack::large_object_facts& facts) {
  return facts.kind == openstack::large_object_kind::dynamic_manifest && facts.size > 0 &&
         facts.tag != content_hash{0, 0};
}

bool is_success(int status) { return status >= 200 && status <= 299; }

bool listed_empty(const content_index& catalogue, std::int32_t file) {
  return catalogue.file_size(file) == 0 && catalogue.file_hash(file) == empty_md5();
}

// Why a use of a file whose HEAD answered `status`, no success, cannot go on.
failure_reason head_failure(const model& m, const report_slot& slot, int status) {
  // Any other status, including the 0 given when no request could be answered, is left to
  // request_failure_of.
  if (status == 404) return failure_reason::not_on_store;
  return m.request_failure_of(slot, status);
}

}  // namespace

// Starts both queues and their counters afresh around the saved answers. Only dynamic manifests go
// into large_objects here; note_static_large_objects adds the static ones later and leaves these
// in place.
void model::restore_empty_answers(empty_file_answers answers) {
  empty_answers = std::move(answers);
  unasked_files.clear();
  waiting_uses.clear();
  use_head_files.clear();
  use_heads_running = 0;
  zero_byte_files.clear();
  zero_byte_heads_running = 0;
  zero_byte_epoch = account_epoch;
  large_objects.clear();
  large_objects_epoch = account_epoch;
  for (const auto& [file, answer] : empty_answers) {
    if (answer.facts.kind == openstack::large_object_kind::dynamic_manifest) large_objects[file] = answer.facts;
  }
}

// Also rewrites the listing in place. A row of 0 bytes whose saved answer is a dynamic manifest of
// 5000 bytes becomes 5000 bytes with that manifest's tag, whatever time is listed. The vectors in
// listed run in parallel, so one index serves them all.
std::vector<std::pair<std::int32_t, std::int64_t>> model::take_listed_empty_files(listed_objects& listed) {
  std::vector<std::pair<std::int32_t, std::int64_t>> out;
  if (!catalogue) return out;
  const content_hash nothing = empty_md5();
  for (std::size_t i = 0; i < listed.names.size(); ++i) {
    const std::string& name = listed.names[i];
    if (listed.sizes[i] != 0 || listed.hashes[i] != nothing || name.empty() || name.back() == '/') continue;
    const std::int32_t file = catalogue->find_listed_file(name);
    if (file < 0) continue;
    // Added before the saved answer is looked at, because ask_zero_byte_files drops the answer of
    // every file missing from this list.
    out.emplace_back(file, listed.times[i]);
    const auto answer = empty_answers.find(file);
    if (answer == empty_answers.end() || !is_dynamic(answer->second.facts)) continue;
    listed.sizes[i] = answer->second.facts.size;
    listed.hashes[i] = answer->second.facts.tag;
  }
  return out;
}

void model::ask_zero_byte_files(const std::vector<std::pair<std::int32_t, std::int64_t>>& listed) {
  if (!catalogue) return;
  // Replies of the earlier epoch return from on_zero_byte_head without lowering the counter, so it
  // has to be reset here or its slots would stay taken.
  if (zero_byte_epoch != account_epoch) {
    zero_byte_files.clear();
    zero_byte_heads_running = 0;
    zero_byte_epoch = account_epoch;
  }
  empty_file_answers kept;
  kept.reserve(listed.size());
  for (const auto& [file, time] : listed) {
    const auto answer = empty_answers.find(file);
    if (answer != empty_answers.end()) {
      // Until it is asked again, a file listed at another time keeps what
      // was found before, which the next save keeps too.
      kept.emplace(file, answer->second);
      // An answer found at time 1700 stands while the listing says 1700, and is asked again at
      // 1800. Time 0 means no listed time and never counts as a match, so such an answer is asked
      // again.
      if (time != 0 && answer->second.listed_time == time) continue;
    }
    // A file already waiting keeps its first entry and is not queued twice.
    if (unasked_files.emplace(file, time).second) zero_byte_files.push_back(file);
  }
  // A file no longer listed empty is gone, or is now what the listing says.
  bool dropped = false;
  for (const auto& [file, answer] : empty_answers) {
    if (kept.count(file) > 0) continue;
    dropped = true;
    // The entry may have become a static manifest since; that one does not rest on the dropped
    // answer and stays.
    const auto facts = large_objects.find(file);
    if (facts != large_objects.end() && facts->second.kind == openstack::large_object_kind::dynamic_manifest)
      large_objects.erase(facts);
  }
  empty_answers = std::move(kept);
  // Set even when there is nothing to ask, since empty_files_answered needs to know that a listing
  // of this account was gone through.
  empty_files_listed_epoch = account_epoch;
  if (dropped) {
    catalogue->increment_change_count();
    save_catalogue();
  }
  send_zero_byte_heads();
}

// Fills the free slots up to zero_byte_heads_at_once; each reply frees one and calls this again. A
// skipped file takes no slot.
void model::send_zero_byte_heads() {
  while (catalogue && storage_session && zero_byte_epoch == account_epoch &&
         zero_byte_heads_running < zero_byte_heads_at_once && !zero_byte_files.empty()) {
    const std::int32_t file = zero_byte_files.front();
    zero_byte_files.pop_front();
    // Answered meanwhile, or being asked for a use.
    if (unasked_files.count(file) == 0 || waiting_uses.count(file) > 0) continue;
    ++zero_byte_heads_running;
    const std::int64_t id = next_request_id();
    register_request(id, storage_session->inspect_object(
                             catalogue->file_object_path(file), [poster = poster, file, id, epoch = account_epoch](
                                                                    int status, openstack::large_object_facts facts) {
                               poster([file, status, facts = std::move(facts), id, epoch](model& m) {
                                 m.on_zero_byte_head(file, status, facts, id, epoch);
                               });
                             }));
  }
}

void model::on_zero_byte_head(std::int32_t file, int status, const openstack::large_object_facts& facts,
                              std::int64_t id, std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || zero_byte_epoch != epoch || !catalogue) return;
  // restore_empty_answers sets the counter to 0 whatever is still running, so a late reply must
  // not take it below that.
  if (zero_byte_heads_running > 0) --zero_byte_heads_running;
  settle_empty_file(file, status, facts);
  send_zero_byte_heads();
}

// Brings the answer and the catalogue row into line. For a row of 0 bytes that turns out to be a
// dynamic manifest of 5000 bytes, the row takes that size and tag, and a cached file goes back to
// remote at 0 percent. Each early return leaves unasked_files as it was, so a file waiting there
// is still unknown.
void model::settle_empty_file(std::int32_t file, int status, const openstack::large_object_facts& facts) {
  // Without an answer the file stays unknown: asked at its use, and again
  // at the next sign-in.
  if (!catalogue || file < 0 || file >= catalogue->file_count() || !is_success(status)) return;
  const FileState state = catalogue->file_state(file);
  if (state != FileState::remote && state != FileState::cached) return;
  // Only while the entry is still what was listed, or what an earlier
  // answer made of it: an upload since has made it the object it sent.
  const auto known = large_objects_epoch == account_epoch ? large_objects.find(file) : large_objects.end();
  const bool was_dynamic =
      known != large_objects.end() && known->second.kind == openstack::large_object_kind::dynamic_manifest;
  const bool as_listed = listed_empty(*catalogue, file) ||
                         (was_dynamic && catalogue->file_size(file) == static_cast<std::uint64_t>(known->second.size) &&
                          catalogue->file_hash(file) == known->second.tag);
  if (!as_listed) return;
  // A dynamic manifest of length 0 or without a tag is not dynamic here; with length 0 it is
  // recorded as a plain empty file.
  const bool dynamic = is_dynamic(facts);
  // Anything else that is not empty was put there since the listing, which
  // the next sign-in's listing shows.
  if (!dynamic && facts.size != 0) return;

  const auto unasked = unasked_files.find(file);
  // A file asked only for a use has no listed time. Its answer is stored with 0, which makes the
  // next listing that shows it empty ask again.
  const std::int64_t time = unasked == unasked_files.end() ? 0 : unasked->second;
  if (unasked != unasked_files.end()) unasked_files.erase(unasked);
  const std::uint64_t size = dynamic ? static_cast<std::uint64_t>(facts.size) : 0;
  const content_hash hash = dynamic ? facts.tag : empty_md5();
  if (dynamic) {
    empty_answers[file] = {time, facts};
    large_objects_epoch = account_epoch;
    large_objects[file] = facts;
  } else {
    empty_answers[file] = {time, {}};
    // The iterator is still valid, as nothing was inserted into large_objects on this path.
    if (was_dynamic) large_objects.erase(known);
  }
  if (catalogue->file_size(file) != size || catalogue->file_hash(file) != hash) {
    // A dynamic one's cached copy is named after the tag its GET answers,
    // which differs between such objects where the MD5 of nothing would
    // not; a copy of another tag is no longer this object.
    catalogue->set_size(file, size);
    catalogue->set_hash(file, hash);
    if (state == FileState::cached) {
      catalogue->set_state(file, FileState::remote);
      catalogue->set_percent(file, 0);
    }
    notify_file_changed(file);
  }
  // Saved even if size and hash stayed the same, because the answer itself is new.
  catalogue->increment_change_count();
  save_catalogue();
}

// A pending question outweighs an older answer: a file listed at a new time is unknown until its
// HEAD succeeds. An index outside the catalogue is never unknown.
bool model::kind_unknown(std::int32_t file) const {
  if (!catalogue || file < 0 || file >= catalogue->file_count()) return false;
  if (unasked_files.count(file) > 0) return true;
  return listed_empty(*catalogue, file) && empty_answers.count(file) == 0;
}

// A HEAD that failed leaves its file in unasked_files, which keeps this false though both the
// queue and the counter are empty. large_objects_unknown is the opposite of this, and while it
// holds, deletes do not follow segments.
bool model::empty_files_answered() const {
  return empty_files_listed_epoch == account_epoch && zero_byte_epoch == account_epoch && unasked_files.empty() &&
         zero_byte_files.empty() && zero_byte_heads_running == 0;
}

// Asks for each distinct file, even one already answered, and calls then once with all the
// statuses. For files 4, 4 and 7, left becomes 2 and the second reply calls then. With no files it
// is called before this returns.
void model::ask_before_use(const std::vector<std::int32_t>& files,
                           std::function<void(model&, const empty_file_statuses&)> then) {
  struct asking {
    std::size_t left = 0;
    empty_file_statuses statuses;
    std::function<void(model&, const empty_file_statuses&)> then;
  };
  auto shared = std::make_shared<asking>();
  shared->then = std::move(then);
  std::unordered_set<std::int32_t> seen;
  std::vector<std::int32_t> to_send;
  for (const std::int32_t file : files) {
    if (!seen.insert(file).second) continue;
    ++shared->left;
    auto& waiters = waiting_uses[file];
    // Only the first waiter sends a HEAD; later uses of the same file join it. The test has to
    // come before the push_back.
    if (waiters.empty()) to_send.push_back(file);
    waiters.push_back([shared, file](model& m, int status) {
      shared->statuses[file] = status;
      if (--shared->left == 0) shared->then(m, shared->statuses);
    });
  }
  if (shared->left == 0) {
    shared->then(*this, shared->statuses);
    return;
  }
  use_head_files.insert(use_head_files.end(), to_send.begin(), to_send.end());
  send_use_heads();
}

void model::send_use_heads() {
  while (catalogue && use_heads_running < use_heads_at_once && !use_head_files.empty()) {
    const std::int32_t file = use_head_files.front();
    use_head_files.pop_front();
    ++use_heads_running;
    const std::int64_t id = next_request_id();
    auto done = [poster = poster, file, id, epoch = account_epoch](int status, openstack::large_object_facts facts) {
      poster([file, status, facts = std::move(facts), id, epoch](model& m) {
        m.on_use_head(file, status, facts, id, epoch);
      });
    };
    // Without a session the status is 0, posted like a real reply, so on_use_head still lowers the
    // counter and calls the waiters.
    if (!storage_session) {
      done(0, {});
      continue;
    }
    register_request(id, storage_session->inspect_object(catalogue->file_object_path(file), std::move(done)));
  }
}

// Ends with status 0 the uses whose HEAD has not been sent. Those already sent end in on_use_head.
void model::end_waiting_use_heads() {
  auto files = std::move(use_head_files);
  use_head_files.clear();
  for (const std::int32_t file : files) {
    const auto found = waiting_uses.find(file);
    if (found == waiting_uses.end()) continue;
    // Taken out of the map before any waiter runs, since a waiter may ask for the same file again
    // and must then find no waiters, so that a new HEAD is queued.
    auto waiters = std::move(found->second);
    waiting_uses.erase(found);
    for (const auto& waiter : waiters) waiter(*this, 0);
  }
}

void model::on_use_head(std::int32_t file, int status, const openstack::large_object_facts& facts, std::int64_t id,
                        std::uint64_t epoch) {
  forget_request(id);
  if (epoch != account_epoch || !catalogue) return;
  if (use_heads_running > 0) --use_heads_running;
  // Settled before the waiters run, so that download_asked reads the size, hash and state this
  // answer gave.
  settle_empty_file(file, status, facts);
  const auto found = waiting_uses.find(file);
  if (found != waiting_uses.end()) {
    auto waiters = std::move(found->second);
    waiting_uses.erase(found);
    for (const auto& waiter : waiters) waiter(*this, status);
  }
  send_use_heads();
}

// Files and slots are paired by index, and each pair ends as failed, done or a started download. A
// file without a status counts as status 0 and fails.
void model::download_asked(const std::vector<std::int32_t>& files, const std::vector<report_slot>& slots,
                           const empty_file_statuses& statuses) {
  if (!catalogue) return;
  std::vector<std::int32_t> started;
  std::vector<report_slot> started_slots;
  for (std::size_t i = 0; i < files.size() && i < slots.size(); ++i) {
    const std::int32_t file = files[i];
    const auto found = statuses.find(file);
    const int status = found == statuses.end() ? 0 : found->second;
    if (!is_success(status)) {
      slots[i].failed(catalogue->file_name(file), head_failure(*this, slots[i], status));
      continue;
    }
    const FileState state = catalogue->file_state(file);
    if (kind_unknown(file) && (state == FileState::remote || state == FileState::cached)) {
      // The store holds something else under the name than was listed.
      slots[i].failed(catalogue->file_name(file), failure_reason::changed_on_store);
      continue;
    }
    if (state != FileState::remote || catalogue->file_size(file) == 0 || catalogue->file_hash(file).first == 0) {
      // Empty, already here, or taken by another action meanwhile.
      slots[i].done();
      continue;
    }
    // Set before the next round of the loop, so a file given twice is started once and its second
    // slot is simply done. It also has to precede notify_file_states, which reads the states from
    // the catalogue.
    catalogue->set_state(file, FileState::downloading);
    started.push_back(file);
    started_slots.push_back(slots[i]);
  }
  if (started.empty()) return;
  catalogue->increment_change_count();
  notify_file_states(catalogue->folder_file_pairs(started));
  for (std::size_t i = 0; i < started.size(); ++i) start_download(started[i], started_slots[i]);
  save_catalogue();
}

}  // namespace ov
