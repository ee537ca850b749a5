/*
 * Records each HTTP call as an entry that stays open until a test answers it, its token is
 * cancelled or its token is dropped, and serves files, secrets and logs from the disk or from
 * memory. Completions go through one queue in core, which a single delivery thread empties in
 * order of due time, running the work without the mutex so that callbacks can call back in. Tests
 * refer to calls by index, in the order they were opened. The one mutex guards the queue, the
 * entries and the in-memory stores, and the changed condition wakes waiting tests.
 */
#include "support/fake_plat.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace ov::test {

namespace {

using steady = std::chrono::steady_clock;

// One recorded call and its pending callbacks. A plain request has done, a transfer has finished
// and perhaps progress. Once open turns false, no later answer or cancel is accepted, so a call
// completes at most once. The token is held weakly because its destruction is the sign that the
// caller lost interest; a strong reference here would keep that from happening.
struct entry {
  fake_plat::request made;
  std::weak_ptr<CancellationToken> token;
  plat::http_done done;
  plat::transfer_progress progress;
  plat::transfer_done finished;
  bool open = true;
  bool was_cancelled = false;
  bool was_abandoned = false;
};

// Work for the delivery thread. The sequence number breaks ties between equal due times, so that
// work queued first runs first.
struct timed_work {
  steady::time_point due;
  std::uint64_t sequence = 0;
  std::function<void()> work;
};

// A file that cannot be opened gives the same empty result as an empty file.
std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the state is tested makes an error in writing out the buffer count as a
  // failure too.
  return static_cast<bool>(out.flush());
}

}  // namespace

// The state shared by fake_plat, its delivery thread and the tokens. Tokens hold it weakly, so one
// that outlives the fake finds it gone and does nothing.
struct fake_plat::core {
  mutable std::mutex mutex;
  std::condition_variable wake;     // the delivery thread
  std::condition_variable changed;  // waiting tests
  std::vector<timed_work> queue;
  std::uint64_t next_sequence = 0;
  // True from the moment work leaves the queue until it has run and been destroyed; without it,
  // drain() could return in the middle of a callback.
  bool busy = false;
  bool stopping = false;
  std::vector<std::shared_ptr<entry>> entries;
  std::map<std::string, std::vector<std::uint8_t>> protected_files;
  std::map<std::string, std::string> secrets;
  std::vector<log_entry> logs;
  std::vector<std::string> cleared;
  std::thread thread;

  // Caller holds the mutex.
  void enqueue(std::function<void()> work, steady::duration delay = steady::duration::zero()) {
    queue.push_back({steady::now() + delay, next_sequence++, std::move(work)});
    wake.notify_all();
  }

  // For callers that do not hold the mutex. It is not recursive, so code that already has it must
  // use enqueue().
  void post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex);
    enqueue(std::move(work));
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // Checked before the queue, so a stop leaves even due work unrun; the destructor then
      // discards it.
      if (stopping) return;
      // A linear search for the earliest item, by due time and then by sequence. Work delayed by
      // 50 ms thus lets work posted 10 ms later without a delay go first.
      auto first = std::min_element(queue.begin(), queue.end(), [](const timed_work& a, const timed_work& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
      });
      if (first == queue.end()) {
        wake.wait(lock);
        continue;
      }
      if (first->due > steady::now()) {
        // A copy: the queue may grow, and move its entries, while it waits.
        const steady::time_point due = first->due;
        // Also woken by enqueue(), after which the search starts over, since the new work may be
        // due sooner.
        wake.wait_until(lock, due);
        continue;
      }
      auto work = std::move(first->work);
      queue.erase(first);
      busy = true;
      lock.unlock();
      work();
      // Destroys the captured callbacks while the mutex is free: they may own a token, whose
      // destructor locks it. busy is still true here, so drain() waits for this as well.
      work = nullptr;
      lock.lock();
      busy = false;
      changed.notify_all();
    }
  }

  // Work due in the future does not count, so a long post_delayed() does not hold up drain(). The
  // caller holds the mutex.
  bool idle_locked() const {
    if (busy) return false;
    const auto now = steady::now();
    return std::none_of(queue.begin(), queue.end(), [&](const timed_work& w) { return w.due <= now; });
  }

  // Completes an open entry with a transport failure, as a cancel does.
  void fail_locked(const std::shared_ptr<entry>& e) {
    e->open = false;
    std::weak_ptr<CancellationToken> token = e->token;
    if (e->done) {
      enqueue([done = std::move(e->done), token] {
        if (!token.expired()) done(0, {}, "Operation canceled");
      });
    } else if (e->finished) {
      enqueue([finished = std::move(e->finished), token] {
        if (!token.expired()) finished(0, {}, 0);
      });
    }
    // No further progress may be queued for a call that has ended.
    e->progress = nullptr;
  }
};

namespace {

// The handle a caller gets for one call. It finds its entry by index, which stays valid because
// entries are only ever appended until the fake is destroyed.
class fake_token final : public CancellationToken {
 public:
  fake_token(std::weak_ptr<fake_plat::core> core, std::size_t index) : core_(std::move(core)), index_(index) {}

  ~fake_token() override {
    auto core = core_.lock();
    if (!core) return;
    // Declared outside the locked block so that the moved callbacks are destroyed when the
    // function returns, after the mutex is free.
    plat::http_done done;
    plat::transfer_progress progress;
    plat::transfer_done finished;
    {
      std::lock_guard<std::mutex> lock(core->mutex);
      // The fake's destructor empties the list, so a token dropped during that may find no entry
      // at its index.
      if (index_ >= core->entries.size()) return;
      auto& e = core->entries[index_];
      // Only a call still waiting for its answer counts as abandoned; dropping the token after a
      // reply or a cancel does not.
      if (e->open) e->was_abandoned = true;
      e->open = false;
      done = std::move(e->done);
      progress = std::move(e->progress);
      finished = std::move(e->finished);
      core->changed.notify_all();
    }
    // The callbacks may own objects whose destruction calls back in: they
    // go only after the lock is released.
  }

  void cancel() override {
    auto core = core_.lock();
    if (!core) return;
    std::lock_guard<std::mutex> lock(core->mutex);
    if (index_ >= core->entries.size()) return;
    auto& e = core->entries[index_];
    // A cancel that comes after the answer, or a second one, changes nothing, and cancelled() does
    // not report it unless the first one took effect.
    if (!e->open) return;
    e->was_cancelled = true;
    core->fail_locked(e);
    core->changed.notify_all();
  }

 private:
  std::weak_ptr<fake_plat::core> core_;
  std::size_t index_;
};

}  // namespace

fake_plat::fake_plat(std::string data_directory)
    : core_(std::make_shared<core>()), data_directory_(std::move(data_directory)) {
  // A plain pointer is enough, as the destructor joins the thread before core_ is released.
  core_->thread = std::thread([c = core_.get()] { c->run(); });
}

// Stops and joins the thread first, so no work runs from here on. What is left is swapped into
// locals and destroyed after the mutex is free, because the callbacks may own tokens whose
// destructors lock it.
fake_plat::~fake_plat() {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    core_->stopping = true;
    core_->wake.notify_all();
  }
  core_->thread.join();
  std::vector<timed_work> dropped;
  std::vector<std::shared_ptr<entry>> entries;
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    dropped.swap(core_->queue);
    entries.swap(core_->entries);
  }
}

// Where all recorded calls come together. Nothing answers them by itself: they wait for reply(),
// finish_transfer() or a cancel. Callers pass either done or finished and leave the other null,
// which later decides what kind of answer the entry takes.
std::shared_ptr<CancellationToken> fake_plat::open_request(request made, http_done done, transfer_progress progress,
                                                           transfer_done finished) {
  auto e = std::make_shared<entry>();
  e->made = std::move(made);
  e->done = std::move(done);
  e->progress = std::move(progress);
  e->finished = std::move(finished);
  std::lock_guard<std::mutex> lock(core_->mutex);
  // The size before the append is the index of the new entry. Both steps happen under one lock, so
  // two threads opening calls cannot get the same index.
  auto token = std::make_shared<fake_token>(core_, core_->entries.size());
  e->token = token;
  core_->entries.push_back(std::move(e));
  core_->changed.notify_all();
  return token;
}

// Index 0 is met once one call has been opened, including one opened before the wait began.
// Returns a copy, or nullopt when the time runs out.
std::optional<fake_plat::request> fake_plat::wait_for_request(std::size_t index, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(core_->mutex);
  if (!core_->changed.wait_for(lock, timeout, [&] { return core_->entries.size() > index; })) return std::nullopt;
  return core_->entries[index]->made;
}

std::vector<fake_plat::request> fake_plat::requests() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  std::vector<request> made;
  for (const auto& e : core_->entries) made.push_back(e->made);
  return made;
}

std::size_t fake_plat::request_count() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->entries.size();
}

// Answers a plain request. Returns false, with nothing queued, for an unknown index, a transfer, a
// call already ended or one whose token is gone. True means only that the answer was queued;
// dropping the token before delivery still suppresses it.
bool fake_plat::reply(std::size_t index, int status, std::vector<Header> headers, std::string body) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (index >= core_->entries.size()) return false;
  auto& e = core_->entries[index];
  if (!e->open || !e->done || e->token.expired()) return false;
  e->open = false;
  // A limit of 0 means none. With a limit of 10, a body of 10 bytes passes, while one of 11 turns
  // the answer into status 0 with no headers and a message in place of the body.
  if (e->made.max_body > 0 && body.size() > e->made.max_body) {
    status = 0;
    headers.clear();
    body = "The reply is larger than its request allows";
  }
  core_->enqueue([done = std::move(e->done), token = e->token, status, headers = std::move(headers),
                  body = std::move(body)]() mutable {
    if (!token.expired()) done(status, headers, std::move(body));
  });
  return true;
}

bool fake_plat::progress(std::size_t index, Progress value) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (index >= core_->entries.size()) return false;
  auto& e = core_->entries[index];
  if (!e->open || !e->progress || e->token.expired()) return false;
  // The callback is copied, not moved, since the transfer stays open and may report again. Reports
  // queued before finish_transfer() are delivered before it.
  core_->enqueue([progress = e->progress, token = e->token, value] {
    if (!token.expired()) progress(value);
  });
  return true;
}

// The counterpart of reply() for uploads and downloads, with the same conditions for returning
// false. It moves the callback out and closes the entry, so a transfer finishes once.
bool fake_plat::finish_transfer(std::size_t index, int status, std::vector<Header> headers, long long count) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  if (index >= core_->entries.size()) return false;
  auto& e = core_->entries[index];
  if (!e->open || !e->finished || e->token.expired()) return false;
  e->open = false;
  e->progress = nullptr;
  core_->enqueue([finished = std::move(e->finished), token = e->token, status, headers = std::move(headers), count] {
    if (!token.expired()) finished(status, headers, count);
  });
  return true;
}

bool fake_plat::cancelled(std::size_t index) const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return index < core_->entries.size() && core_->entries[index]->was_cancelled;
}

bool fake_plat::abandoned(std::size_t index) const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return index < core_->entries.size() && core_->entries[index]->was_abandoned;
}

// Returns once nothing due is queued or running, including work that callbacks queued in the
// meantime. It must not be called from a callback, where busy stays true. The wait has a short
// limit because delayed work falls due without any notification.
void fake_plat::drain() {
  std::unique_lock<std::mutex> lock(core_->mutex);
  while (!core_->idle_locked()) core_->changed.wait_for(lock, std::chrono::milliseconds(5));
}

std::vector<fake_plat::log_entry> fake_plat::logs() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->logs;
}

std::vector<std::string> fake_plat::cleared_users() const {
  std::lock_guard<std::mutex> lock(core_->mutex);
  return core_->cleared;
}

void fake_plat::post_delayed(int milliseconds, std::function<void()> work) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  // A negative delay counts as 0, so such work cannot overtake what is already due.
  core_->enqueue(std::move(work), std::chrono::milliseconds(std::max(milliseconds, 0)));
}

std::string fake_plat::current_working_directory() { return {}; }

void fake_plat::read_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) {
  core_->post([path, done = std::move(done)] { done(read_bytes(path)); });
}

// Declines every file: the false is the whole answer, and the callback is never called.
bool fake_plat::make_native_thumbnail(const std::string&, FileType, std::function<void(std::vector<std::uint8_t>)>) {
  return false;
}

void fake_plat::write_file(const std::string& path, std::vector<std::uint8_t> bytes, std::function<void(bool)> done) {
  core_->post([path, bytes = std::move(bytes), done = std::move(done)] { done(write_bytes(path, bytes)); });
}

void fake_plat::read_protected_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) {
  // The plain pointer is valid because the work runs on the core's own thread; a shared one held
  // in the core's queue would make the core own itself.
  core_->post([c = core_.get(), path, done = std::move(done)] {
    std::vector<std::uint8_t> bytes;
    {
      // run() released the mutex before calling this, so it can be locked again. The inner block
      // ends before done is called, which lets the callback use the fake.
      std::lock_guard<std::mutex> lock(c->mutex);
      auto found = c->protected_files.find(path);
      if (found != c->protected_files.end()) bytes = found->second;
    }
    done(std::move(bytes));
  });
}

void fake_plat::write_protected_file(const std::string& path, std::vector<std::uint8_t> bytes,
                                     std::function<void(bool)> done) {
  core_->post([c = core_.get(), path, bytes = std::move(bytes), done = std::move(done)]() mutable {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->protected_files[path] = std::move(bytes);
    }
    done(true);
  });
}

void fake_plat::store_secret(const std::string& key, const std::string& value, std::function<void(bool)> done) {
  core_->post([c = core_.get(), key, value, done = std::move(done)] {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->secrets[key] = value;
    }
    done(true);
  });
}

void fake_plat::load_secret(const std::string& key, std::function<void(std::string)> done) {
  core_->post([c = core_.get(), key, done = std::move(done)] {
    std::string value;
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      auto found = c->secrets.find(key);
      // An unknown key yields an empty value, the same as a stored empty one.
      if (found != c->secrets.end()) value = found->second;
    }
    done(std::move(value));
  });
}

void fake_plat::clear_secret(const std::string& key, std::function<void(bool)> done) {
  core_->post([c = core_.get(), key, done = std::move(done)] {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->secrets.erase(key);
    }
    done(true);
  });
}

void fake_plat::stop_taking_tasks() {}

void fake_plat::clear_local_data(const std::string& user_name, std::function<void(bool)> done) {
  core_->post([c = core_.get(), user_name, done = std::move(done)] {
    {
      std::lock_guard<std::mutex> lock(c->mutex);
      c->cleared.push_back(user_name);
    }
    done(true);
  });
}

void fake_plat::file_size(const std::string& path, std::function<void(unsigned long long)> done) {
  core_->post([path, done = std::move(done)] {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // A missing or unreadable file reports 0, as an empty one does.
    done(error ? 0 : static_cast<unsigned long long>(size));
  });
}

std::string fake_plat::data_directory() { return data_directory_; }

void fake_plat::copy_file(const std::string& source, const std::string& destination, std::function<void(bool)> done) {
  core_->post([source, destination, done = std::move(done)] {
    std::error_code error;
    const bool copied =
        std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, error);
    done(copied && !error);
  });
}

void fake_plat::copy_read_only(const std::string& source, const std::string& destination,
                               std::function<void(bool)> done) {
  core_->post([source, destination, done = std::move(done)] {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(fs::path(destination).parent_path(), error);
    // The old copy has to go first: copy_file without options refuses an existing target. Each
    // call here sets error afresh, so an earlier failure shows only if the copy then fails.
    fs::remove(destination, error);
    const bool copied = fs::copy_file(source, destination, error) && !error;
    if (copied) fs::permissions(destination, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                                error);
    // Also false when the copy worked but the permissions could not be set.
    done(copied && !error);
  });
}

void fake_plat::copy_verified_file(const std::string& source, const std::string& destination, unsigned long long,
                                   std::pair<unsigned long long, unsigned long long>, std::function<void(bool)> done) {
  // The size and the hash pair have no part in the result, which is that of a plain copy.
  copy_file(source, destination, std::move(done));
}

void fake_plat::make_directory(const std::string& path, std::function<void(bool)> done) {
  core_->post([path, done = std::move(done)] {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // Asks for the state of the path, since create_directories returns false without an error when
    // the directory is already there.
    done(!error && std::filesystem::is_directory(path, error));
  });
}

void fake_plat::rename_file(const std::string& old_path, const std::string& new_path, std::function<void(bool)> done) {
  core_->post([old_path, new_path, done = std::move(done)] {
    std::error_code error;
    std::filesystem::rename(old_path, new_path, error);
    done(!error);
  });
}

// Directories are walked to any depth and only their regular files are listed; a path that is
// itself a regular file is listed as given. Paths that are neither are skipped, and an error ends
// the walk of that one directory but not the rest.
void fake_plat::list_directory(const std::vector<std::string>& paths,
                               std::function<void(const std::vector<std::string>&)> done) {
  core_->post([paths, done = std::move(done)] {
    std::vector<std::string> files;
    for (const auto& path : paths) {
      std::error_code error;
      if (std::filesystem::is_directory(path, error)) {
        for (auto it = std::filesystem::recursive_directory_iterator(path, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
          if (it->is_regular_file(error)) files.push_back(it->path().string());
        }
      } else if (std::filesystem::is_regular_file(path, error)) {
        files.push_back(path);
      }
    }
    done(files);
  });
}

void fake_plat::copy_files(const std::string& target_directory, const std::vector<std::string>& names,
                           const std::vector<std::string>& sources,
                           std::function<void(const std::vector<std::string>&)> done) {
  core_->post([target_directory, names, sources, done = std::move(done)] {
    std::vector<std::string> saved;
    // Names and sources are paired by index, and the longer list's surplus is ignored.
    for (std::size_t i = 0; i < names.size() && i < sources.size(); ++i) {
      std::error_code error;
      const bool copied = std::filesystem::copy_file(sources[i], std::filesystem::path(target_directory) / names[i],
                                                     std::filesystem::copy_options::none, error);
      // Keeps the result in step with names. As an existing target is not overwritten, names "a"
      // and "b" with "b" already there give "a" and an empty string.
      saved.push_back(copied && !error ? names[i] : std::string());
    }
    if (done) done(saved);
  });
}

void fake_plat::finish_io_and_wait() {}

void fake_plat::log_lines(int level, int, const char*, const std::vector<std::string>& lines) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  core_->logs.push_back({level, lines});
}

void fake_plat::log(int level, int, const char*, const std::string& message) {
  std::lock_guard<std::mutex> lock(core_->mutex);
  // Stored as a list of one line, so that logs() has the same shape for both ways of logging.
  core_->logs.push_back({level, {message}});
}

std::shared_ptr<CancellationToken> fake_plat::http_request(http_method method, const std::string& url,
                                                           const std::vector<Header>& headers, const std::string& body,
                                                           http_done done) {
  // The 0 stands for no limit on the reply, as reply() reads it.
  return http_request_within(method, url, headers, body, 0, std::move(done));
}

std::shared_ptr<CancellationToken> fake_plat::http_request_within(http_method method, const std::string& url,
                                                                  const std::vector<Header>& headers,
                                                                  const std::string& body, std::size_t max_body,
                                                                  http_done done) {
  request made;
  made.what = kind::request;
  made.method = method;
  made.url = url;
  made.headers = headers;
  made.body = body;
  made.max_body = max_body;
  return open_request(std::move(made), std::move(done), nullptr, nullptr);
}

std::shared_ptr<CancellationToken> fake_plat::http_upload(http_method method, const std::string& url,
                                                          const std::string& path, const std::vector<Header>& headers,
                                                          const upload_copy& copy, const upload_check& check,
                                                          transfer_progress progress, transfer_done done) {
  request made;
  made.what = kind::upload;
  made.method = method;
  made.url = url;
  made.headers = headers;
  made.path = path;
  made.copy = copy;
  made.check = check;
  return open_request(std::move(made), nullptr, std::move(progress), std::move(done));
}

namespace {

// Builds the record both kinds of download share; large_object is the only field that tells them
// apart for a test that inspects the request.
fake_plat::request download_request(const std::string& url, const std::string& path,
                                    const std::vector<Header>& headers, unsigned long long expected_size,
                                    std::pair<unsigned long long, unsigned long long> hash, bool large_object) {
  fake_plat::request made;
  made.what = fake_plat::kind::download;
  made.method = http_method::get;
  made.url = url;
  made.headers = headers;
  made.path = path;
  made.expected_size = expected_size;
  made.hash = hash;
  made.large_object = large_object;
  return made;
}

}  // namespace

std::shared_ptr<CancellationToken> fake_plat::http_download(const std::string& url, const std::string& path,
                                                            const std::vector<Header>& headers,
                                                            unsigned long long expected_size,
                                                            std::pair<unsigned long long, unsigned long long> hash,
                                                            transfer_progress progress, transfer_done done) {
  return open_request(download_request(url, path, headers, expected_size, hash, false), nullptr, std::move(progress),
                      std::move(done));
}

std::shared_ptr<CancellationToken> fake_plat::http_download_large(
    const std::string& url, const std::string& path, const std::vector<Header>& headers,
    unsigned long long expected_size, std::pair<unsigned long long, unsigned long long> tag,
    transfer_progress progress, transfer_done done) {
  return open_request(download_request(url, path, headers, expected_size, tag, true), nullptr, std::move(progress),
                      std::move(done));
}

}  // namespace ov::test
