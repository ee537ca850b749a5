/*
 * Stands in for the operating system: calls are written to a journal, and their answers, chosen
 * beforehand by the test, are delivered later by one worker thread. An operation that answers goes
 * through record, which journals the call and picks its outcome, then through schedule, which
 * queues a job holding the result object, and at last through loop, which runs the job. The
 * outcome is copied at the time of the call, so it has to be set before. One mutex guards the
 * journal and another the queue, outcomes and flags; they are never held together, and neither is
 * held while a result is called, so a completion may call the fake again.
 */
#include "support/recording_os_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "services/platform/unsent_request.h"

namespace ov {
namespace test {

// The record of calls, shared with the tokens the fake hands out: a token
// may be cancelled after the fake itself has gone.
struct recording_os_io::journal {
  std::mutex mutex;
  std::vector<os_call> calls;

  // Called from the threads that use the fake and from those that cancel tokens, hence a lock of
  // its own.
  void add(os_call call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(std::move(call));
  }
};

namespace {

// Handed to the caller of an HTTP operation. The queued completion sees it through a weak pointer
// and reads its flag when its turn comes.
class recording_token final : public CancellationToken {
 public:
  recording_token(std::shared_ptr<recording_os_io::journal> journal, std::string url)
      : journal_(std::move(journal)), url_(std::move(url)) {}

  // Sets the flag before recording, so whoever finds the "cancel" call in the journal can rely on
  // the flag being set. The queued job is neither removed nor hurried, and a second cancel is
  // recorded again.
  void cancel() override {
    cancelled_ = true;
    os_call call;
    call.operation = "cancel";
    call.args = {url_};
    // Goes straight to the journal, as record belongs to the fake and no outcome is needed.
    journal_->add(std::move(call));
  }

  bool cancelled() const { return cancelled_; }

 private:
  std::shared_ptr<recording_os_io::journal> journal_;
  std::string url_;
  // Atomic because the cancelling thread writes it and the completion thread reads it with no lock
  // in common.
  std::atomic<bool> cancelled_{false};
};

os_call make_call(std::string operation, std::vector<std::string> args) {
  os_call call;
  call.operation = std::move(operation);
  call.args = std::move(args);
  return call;
}

}  // namespace

// The thread starts running loop at once, so thread_ has to stay the last member declared: members
// are built in that order, and the mutex, queue and flags must exist first.
recording_os_io::recording_os_io() : journal_(std::make_shared<journal>()), thread_([this] { loop(); }) {}

// Must not run on the completion thread, which cannot join itself. A completion already under way
// is waited for.
recording_os_io::~recording_os_io() {
  {
    // Setting the flag under the lock keeps loop from missing it between its test and its wait.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // The leftover jobs are destroyed at the end of this body, after the lock is released and while
  // the members still exist. Freeing them may release the last reference to a result, whose
  // destructor could call back into the fake.
  std::vector<job> unrun;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unrun.swap(jobs_);
  }
}

// Replaces an earlier outcome for the operation. Calls already recorded keep the copy they took.
void recording_os_io::set_outcome(const std::string& operation, os_outcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  outcomes_[operation] = std::move(outcome);
}

void recording_os_io::set_outcome_for(const std::string& operation, const std::string& first, os_outcome outcome) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both kinds of outcome share one map; the newline keeps "read_file" apart from
  // "read_file\n/tmp/a". The first argument is the one record sees in args: the URL for a
  // download, but the method's decimal code for http_request and http_upload.
  outcomes_[operation + '\n' + first] = std::move(outcome);
}

// Returns a copy, so a test can walk through it while other threads go on recording.
std::vector<os_call> recording_os_io::calls() const {
  std::lock_guard<std::mutex> lock(journal_->mutex);
  return journal_->calls;
}

void recording_os_io::clear_calls() {
  std::lock_guard<std::mutex> lock(journal_->mutex);
  // Emptied in place rather than replaced, since tokens handed out earlier hold the same journal.
  journal_->calls.clear();
}

void recording_os_io::keep_credentials() {
  std::lock_guard<std::mutex> lock(mutex_);
  keep_credentials_ = true;
}

void recording_os_io::serve_newest_first() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Also affects jobs already queued, as loop compares them afresh at each pick.
  newest_first_ = true;
}

// A completion that is already running is not stopped; the hold takes effect at the next pick.
void recording_os_io::hold_completions() {
  std::lock_guard<std::mutex> lock(mutex_);
  held_ = true;
}

void recording_os_io::answer_unsent(std::shared_ptr<HttpResult> result) {
  // Skips record, which would journal a call. The text tells this reply from that of a request
  // cancelled after http_request, which also has status 0 but an empty body.
  schedule([result = std::move(result)] { result->done(0, {}, std::string(unsent_request_text)); });
}

void recording_os_io::release_completions() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
  }
  // While held, loop sleeps even with jobs queued, so without this it would not notice the
  // release.
  changed_.notify_all();
}

void recording_os_io::wait_idle() {
  // The running completion counts as work, so waiting for it from inside itself could not end.
  if (is_completion_thread()) {
    ADD_FAILURE() << "wait_idle called from a completion would never return";
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Holding with an empty queue is allowed: at most the completion now running is waited for.
  if (held_ && !jobs_.empty()) {
    ADD_FAILURE() << "wait_idle while completions are held would never return";
    return;
  }
  // A job leaves the queue before it runs, so an empty queue alone is not enough. Jobs that a
  // completion queues are there before running_job_ falls, so whole chains are waited for.
  changed_.wait(lock, [this] { return jobs_.empty() && !running_job_; });
}

bool recording_os_io::is_completion_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

// Journals the call, then picks its answer: first the outcome for this operation and first
// argument, then the one for the operation, then the defaults, such as ok true and status 200. The
// answer is a copy, so later settings do not reach it.
os_outcome recording_os_io::record(os_call call) {
  // Copied out before the call is moved into the journal, since both are still needed for the
  // lookup.
  const std::string operation = call.operation;
  const std::string first = call.args.empty() ? std::string() : call.args.front();
  journal_->add(std::move(call));
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto own = outcomes_.find(operation + '\n' + first); own != outcomes_.end()) return own->second;
  auto found = outcomes_.find(operation);
  if (found != outcomes_.end()) return found->second;
  os_outcome fallback;
  // The desktop makes no native thumbnails.
  if (operation == "make_native_thumbnail") fallback.ok = false;
  return fallback;
}

// Without a due time a job gets the clock's zero point and counts as due at once. It also sorts
// ahead of delayed work, even of work that is overdue.
void recording_os_io::schedule(std::function<void()> run, clock::time_point due) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Numbered under the lock, so no two jobs share a number and ties on the due time are settled.
    jobs_.push_back(job{due, next_sequence_++, std::move(run)});
  }
  changed_.notify_all();
}

// Holds the lock except while it waits or runs a job, and starts again from the top after each
// wait, so a wakeup without cause does no harm.
void recording_os_io::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Tested before the queue, so a stop leaves the remaining jobs unrun, held or not.
    if (stopping_) return;
    if (held_ || jobs_.empty()) {
      changed_.wait(lock);
      continue;
    }
    // Takes the earliest due time; if that job is not due yet, none is. Equal times go by number:
    // of immediate jobs 4 and 5, number 4 runs first, or 5 when the newest is served first.
    auto next = std::min_element(jobs_.begin(), jobs_.end(), [this](const job& a, const job& b) {
      if (a.due != b.due) return a.due < b.due;
      return newest_first_ ? a.sequence > b.sequence : a.sequence < b.sequence;
    });
    if (next->due > clock::now()) {
      changed_.wait_until(lock, next->due);
      continue;
    }
    // Moved out first, as erase destroys the element that next points to.
    auto run = std::move(next->run);
    jobs_.erase(next);
    running_job_ = true;
    // The mutex is not recursive, so a completion that makes another call on the fake would block
    // on it if it were still held.
    lock.unlock();
    run();
    // Frees the captured result while still unlocked and still counted as running. Its destructor
    // may use the fake, and wait_idle returns only once the result has been let go.
    run = nullptr;
    lock.lock();
    running_job_ = false;
    // Wakes wait_idle, which sleeps on the same condition as this loop.
    changed_.notify_all();
  }
}

// Only recorded: there is no result to complete, so an outcome set for it has no effect.
void recording_os_io::log(int level, int line, std::string file, std::string message) {
  record(make_call("log", {std::to_string(level), std::to_string(line), file, message}));
}

void recording_os_io::log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) {
  auto call = make_call("log_lines", {std::to_string(level), std::to_string(line), file});
  // The lines go to lists as one list; args holds just the level, line and file.
  call.lists = {lines};
  record(std::move(call));
}

// The path is not opened. The answer is the outcome's bytes, empty unless a test has set them.
void recording_os_io::read_file(std::string path, std::shared_ptr<BinaryResult> result) {
  auto outcome = record(make_call("read_file", {path}));
  schedule([result, bytes = outcome.bytes] { result->done(bytes); });
}

// Looked up under its own name, so an outcome set for "read_file" does not apply.
void recording_os_io::read_protected_file(std::string path, std::shared_ptr<BinaryResult> result) {
  auto outcome = record(make_call("read_protected_file", {path}));
  schedule([result, bytes = outcome.bytes] { result->done(bytes); });
}

void recording_os_io::write_file(std::string path, std::vector<std::uint8_t> bytes,
                                 std::shared_ptr<BoolResult> result) {
  auto call = make_call("write_file", {path});
  // The bytes are kept in the journal alone. A later read_file does not return them; a test that
  // needs this sets the outcome itself.
  call.bytes = std::move(bytes);
  auto outcome = record(std::move(call));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::append_file(std::string path, std::vector<std::uint8_t> bytes,
                                  std::shared_ptr<BoolResult> result) {
  auto call = make_call("append_file", {path});
  // Each call records just its own piece; pieces appended to one path are not joined.
  call.bytes = std::move(bytes);
  auto outcome = record(std::move(call));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::write_protected_file(std::string path, std::vector<std::uint8_t> bytes,
                                           std::shared_ptr<BoolResult> result) {
  auto call = make_call("write_protected_file", {path});
  call.bytes = std::move(bytes);
  auto outcome = record(std::move(call));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::write_credential(std::string key, std::string value, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("write_credential", {key, value}));
  {
    // The store changes during the call, not at its completion, so a read made right after the
    // write finds the new value even while completions are held.
    std::lock_guard<std::mutex> lock(mutex_);
    if (keep_credentials_) {
      outcome.ok = true;
      credentials_[key] = value;
    }
  }
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::read_credential(std::string key, std::shared_ptr<StringResult> result) {
  auto outcome = record(make_call("read_credential", {key}));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Looking up an unknown key adds it with an empty text, which is also the answer after the key
    // was cleared.
    if (keep_credentials_) outcome.text = credentials_[key];
  }
  schedule([result, text = outcome.text] { result->done(text); });
}

void recording_os_io::clear_credential(std::string key, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("clear_credential", {key}));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // With a kept store, clearing succeeds even for a key that was never written.
    if (keep_credentials_) {
      outcome.ok = true;
      credentials_.erase(key);
    }
  }
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::file_size(std::string path, std::shared_ptr<LongResult> result) {
  auto outcome = record(make_call("file_size", {path}));
  schedule([result, number = outcome.number] { result->done(number); });
}

// The return value comes at once and tells whether result will be called: true queues a
// completion, false means there will be none. A test that wants a thumbnail sets an outcome, whose
// ok is true by default.
bool recording_os_io::make_native_thumbnail(std::string path, FileType type, std::shared_ptr<BinaryResult> result) {
  auto outcome = record(make_call("make_native_thumbnail", {path, std::to_string(static_cast<int>(type))}));
  if (outcome.ok) schedule([result, bytes = outcome.bytes] { result->done(bytes); });
  return outcome.ok;
}

void recording_os_io::copy_file(std::string source, std::string destination, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("copy_file", {source, destination}));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::copy_read_only(std::string source, std::string destination,
                                     std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("copy_read_only", {source, destination}));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

// Nothing is compared: size and etag are just recorded, and a mismatch is played by an outcome
// with ok false.
void recording_os_io::copy_verified_file(std::string source, std::string destination, unsigned long long size,
                                         std::string etag, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("copy_verified_file", {source, destination, std::to_string(size), etag}));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::make_path(std::string path, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("make_path", {path}));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

void recording_os_io::rename_file(std::string old_path, std::string new_path, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("rename_file", {old_path, new_path}));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

std::shared_ptr<CancellationToken> recording_os_io::http_request(http_method method, std::string url,
                                                                 std::vector<Header> headers, std::string body,
                                                                 std::shared_ptr<HttpResult> result) {
  // The order in args is method code, URL, body; the headers are kept apart.
  auto call = make_call("http_request", {std::to_string(static_cast<int>(method)), url, body});
  call.headers = std::move(headers);
  auto outcome = record(std::move(call));
  auto token = std::make_shared<recording_token>(journal_, url);
  // A strong pointer here would keep the token alive in the queue, and a caller dropping it could
  // no longer silence the completion.
  schedule([result, outcome, weak = std::weak_ptr<recording_token>(token)] {
    auto live = weak.lock();
    if (!live) return;
    // Read when the job runs, so a cancel made at any time before that counts; one made after this
    // test is recorded but does not change the reply.
    if (live->cancelled()) {
      result->done(0, {}, std::string());
      return;
    }
    result->done(outcome.status, outcome.headers, outcome.text);
  });
  return token;
}

// Shared by uploads and downloads. It copies the outcome into the job, since callers pass a
// temporary that is gone when the call returns.
std::shared_ptr<CancellationToken> recording_os_io::schedule_transfer(const std::string& url, const os_outcome& outcome,
                                                                      std::shared_ptr<HttpProgressResult> result) {
  auto token = std::make_shared<recording_token>(journal_, url);
  schedule([result, outcome, weak = std::weak_ptr<recording_token>(token)] {
    auto live = weak.lock();
    if (!live) return;
    // A cancelled transfer reports no progress, only its end with status 0 and a count of 0.
    if (live->cancelled()) {
      result->done(0, {}, 0);
      return;
    }
    // The steps follow each other without pause on the completion thread. The flag is not read
    // between them, so a cancel from a progress callback leaves the rest as it is.
    for (const auto& step : outcome.progress) result->progress(step);
    // The count is the outcome's own and is not derived from the progress steps; it stays 0 unless
    // set.
    result->done(outcome.status, outcome.headers, outcome.count);
  });
  return token;
}

std::shared_ptr<CancellationToken> recording_os_io::http_upload(http_method method, std::string url, std::string path,
                                                                std::vector<Header> headers, upload_copy copy,
                                                                upload_check check,
                                                                std::shared_ptr<HttpProgressResult> result) {
  // The copy's prefix and suffix and the check's listing URL follow the path, at positions 3, 4
  // and 5 of args.
  auto call = make_call("http_upload", {std::to_string(static_cast<int>(method)), url, path, copy.prefix, copy.suffix,
                                        check.listing_url});
  call.headers = std::move(headers);
  return schedule_transfer(url, record(std::move(call)), std::move(result));
}

std::shared_ptr<CancellationToken> recording_os_io::http_download(std::string url, std::string path,
                                                                  std::vector<Header> headers,
                                                                  unsigned long long expected_size,
                                                                  std::string expected_etag,
                                                                  std::shared_ptr<HttpProgressResult> result) {
  // The URL comes first, so set_outcome_for can give each download its own answer.
  auto call = make_call("http_download", {url, path, std::to_string(expected_size), expected_etag});
  call.headers = std::move(headers);
  return schedule_transfer(url, record(std::move(call)), std::move(result));
}

std::shared_ptr<CancellationToken> recording_os_io::http_download_large(std::string url, std::string path,
                                                                        std::vector<Header> headers,
                                                                        unsigned long long expected_size,
                                                                        std::string expected_tag,
                                                                        std::shared_ptr<HttpProgressResult> result) {
  // Has its own name for the lookup too: an outcome set for "http_download" is not used here.
  auto call = make_call("http_download_large", {url, path, std::to_string(expected_size), expected_tag});
  call.headers = std::move(headers);
  return schedule_transfer(url, record(std::move(call)), std::move(result));
}

void recording_os_io::post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) {
  record(make_call("post_delayed", {std::to_string(milliseconds)}));
  // The delay passes in real time. Work posted with 0 milliseconds still goes behind the immediate
  // jobs queued when loop picks.
  schedule([work] { work->done(); }, clock::now() + std::chrono::milliseconds(milliseconds));
}

void recording_os_io::expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) {
  auto call = make_call("expand_local_paths", {});
  call.lists = {std::move(paths)};
  auto outcome = record(std::move(call));
  // Answers an empty list unless paths were set; the given paths are not passed through.
  schedule([result, expanded = outcome.paths] { result->done(expanded); });
}

void recording_os_io::copy_files_into(std::string directory, std::vector<std::string> names,
                                      std::vector<std::string> sources, std::shared_ptr<StringsResult> result) {
  auto call = make_call("copy_files_into", {directory});
  // names is copied, not moved, because it may be the answer below.
  call.lists = {names, std::move(sources)};
  auto outcome = record(std::move(call));
  schedule([result, saved = outcome.paths.empty() ? names : outcome.paths] { result->done(saved); });
}

// Leaves the kept credentials as they are; only clear_credential removes one.
void recording_os_io::clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) {
  auto outcome = record(make_call("clear_local_data", {user_name}));
  schedule([result, ok = outcome.ok] { result->done(ok); });
}

}  // namespace test
}  // namespace ov
