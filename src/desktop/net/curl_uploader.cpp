#include "desktop/net/curl_uploader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "desktop/net/entity_tag.h"
#include "desktop/net/md5_digest.h"
#include "desktop/net/sent_digest.h"
#include "desktop/net/upload_cache_copy.h"
#include "desktop/os/file_state.h"

namespace ov {

namespace {

using clock_type = std::chrono::steady_clock;

// The most curl reads from the file and hands to the socket in one go (its
// own ceiling for this setting).
constexpr long upload_buffer_size = 2L * 1024 * 1024;
// Uploads sent at once, as many as Qt's network layer opens connections to
// a host; the others wait their turn, and their stall time starts with it.
constexpr std::size_t uploads_at_once = 6;
// Progress reaches the UI thread at most this often, and once more at the
// end of the file.
constexpr auto progress_interval = std::chrono::milliseconds(20);
// How long the thread sleeps between looks at stalls while uploads run.
constexpr int stall_check_ms = 50;
// An idle thread waits this long, unless woken by a new upload or a cancel.
constexpr int idle_wait_ms = 60000;
// The count of a torn upload's completion.
constexpr long long torn_count = curl_uploader::torn_upload;

std::once_flag curl_initialised;

std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string trimmed(const std::string& text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The reply's headers with the store's MD5 of the object as their tag,
// bare, in place of one that named none.
std::vector<Header> with_tag(std::vector<Header> headers, const std::string& md5) {
  if (!md5_of_reply(headers).empty()) return headers;
  headers.erase(std::remove_if(headers.begin(), headers.end(),
                               [](const Header& header) { return lowered(header.name) == "etag"; }),
                headers.end());
  headers.emplace_back("ETag", md5);
  return headers;
}

// The caller's headers as curl takes them. A later header of a name
// replaces an earlier one, as the rest of the transport does; an empty
// value is written with curl's ";" form, since "Name:" would remove it.
curl_slist* header_list(const std::vector<Header>& headers) {
  std::vector<Header> kept;
  for (const Header& header : headers) {
    const std::string name = lowered(header.name);
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const Header& h) { return lowered(h.name) == name; }),
               kept.end());
    kept.push_back(header);
  }
  curl_slist* list = nullptr;
  bool expect = false;
  for (const Header& header : kept) {
    expect = expect || lowered(header.name) == "expect";
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    list = curl_slist_append(list, line.c_str());
  }
  // curl would otherwise wait for a "100 Continue" before a large body; the
  // object store answers a refusal at once either way.
  if (!expect) list = curl_slist_append(list, "Expect:");
  return list;
}

}  // namespace

struct curl_uploader::core {
  // What an upload's easy handle is asking: the upload itself, then, when
  // its reply names no MD5 of what the store took, a HEAD of the object,
  // then the object's listing.
  enum class step { upload, head, listing };

  struct transfer {
    std::uint64_t id = 0;
    core* owner = nullptr;
    std::string url;
    const char* verb = nullptr;
    // Set once it is handed to curl; until then it waits its turn.
    bool started = false;
    step at = step::upload;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string path;
    int fd = -1;
    long long size = 0;
    // The file as it was opened, to tell afterwards whether it changed.
    struct stat opened {};
    // Looked at again as soon as its last byte has been read, so that a
    // later rename over it (which unlinks it and moves its change time) is
    // told from a write while it was read.
    bool read_through = false;
    bool changed_while_read = false;
    upload_copy copy_asked;
    upload_cache_copy copy;
    // The file's bytes as they go out, digested and copied.
    std::unique_ptr<sent_digest> sent;
    upload_check check;
    // Once the store took the upload: its status and headers, and the MD5
    // of the bytes sent, which the store's must be.
    int upload_status = 0;
    std::vector<Header> upload_headers;
    std::string sent_md5;
    std::string listing;
    std::shared_ptr<HttpProgressResult> result;
    std::weak_ptr<CancellationToken> token;
    std::vector<Header> reply_headers;
    long long body_bytes = 0;
    bool too_large = false;
    clock_type::time_point last_activity;
    clock_type::time_point last_posted;
    curl_off_t last_up = -1;
    curl_off_t last_down = -1;
    curl_off_t posted_up = -1;
  };

  class token;
  enum class order { add, cancel, abandon };
  struct command {
    order what = order::add;
    std::uint64_t id = 0;
    std::unique_ptr<transfer> added;
  };

  core(ui_poster post_, std::chrono::milliseconds stall_, long long max_body_)
      : post(std::move(post_)), stall(stall_), max_body(max_body_), multi(curl_multi_init()) {}

  // Hands a command to the thread; false once it has stopped.
  bool send(command c) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stopping) {
      if (c.added) release(*c.added);
      return false;
    }
    commands.push_back(std::move(c));
    // Under the lock: the multi handle is cleaned up only after stopping is
    // set, so it is still there.
    curl_multi_wakeup(multi);
    return true;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      curl_multi_wakeup(multi);
    }
    if (thread.joinable()) thread.join();
    for (auto& [id, running_transfer] : running) release(*running_transfer);
    running.clear();
    for (command& c : commands)
      if (c.added) release(*c.added);
    commands.clear();
    curl_multi_cleanup(multi);
    multi = nullptr;
  }

  void run();
  void apply(command& c);
  // Starts waiting uploads while fewer than uploads_at_once are sent.
  void start_waiting();
  bool start(transfer& t);
  // Opens the transfer's file without blocking on a pipe or following a
  // final link; false unless it is a regular file.
  static bool open_source(transfer& t);
  // A new easy handle for the transfer's step, handed to curl.
  bool begin(transfer& t);
  // The upload reached the server, but what it sent is not one state of the
  // file: the file changed while it was read, or was not sent once in order.
  static bool changed_since_opened(const transfer& t);
  // Whether what was sent is not the file as it was when it was read.
  static bool torn_on_disk(transfer& t);
  void finish(std::uint64_t id, CURLcode code);
  // The upload's reply is in: its MD5, or the next step to learn it.
  void after_upload(std::uint64_t id, transfer& t, bool answered, long status);
  // Asks the next question about what the store holds.
  void ask(std::uint64_t id, transfer& t, step next);
  // The store's MD5 of the object is known (empty when it could not be
  // learnt): the upload ends whole only when it is that of the bytes sent.
  void conclude(std::uint64_t id, const std::string& stored);
  void check_stalls();
  // Takes the transfer off the thread's books, and, unless `silently`,
  // delivers done with status 0.
  void end(std::uint64_t id, bool silently);
  void release(transfer& t);
  void deliver_progress(transfer& t, curl_off_t up);
  void deliver_done(transfer& t, int status, std::vector<Header> headers);
  void deliver_done(transfer& t, int status, std::vector<Header> headers, long long count);

  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* context);
  static int on_seek(void* context, curl_off_t offset, int origin);
  static std::size_t on_header(char* buffer, std::size_t size, std::size_t count, void* context);
  static std::size_t on_body(char* buffer, std::size_t size, std::size_t count, void* context);
  static int on_progress(void* context, curl_off_t down_total, curl_off_t down, curl_off_t up_total, curl_off_t up);

  const ui_poster post;
  const std::chrono::milliseconds stall;
  const long long max_body;

  std::mutex mutex;
  std::vector<command> commands;
  bool stopping = false;
  std::uint64_t next_id = 1;
  CURLM* multi;
  std::thread thread;

  // The thread's own: the uploads under way or waiting, and the order in
  // which the waiting ones start.
  std::unordered_map<std::uint64_t, std::unique_ptr<transfer>> running;
  std::deque<std::uint64_t> waiting;
  std::size_t sending = 0;
};

// The upload's token: cancelling and releasing it are orders to the thread.
class curl_uploader::core::token final : public CancellationToken {
 public:
  token(std::shared_ptr<core> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}
  token(const token&) = delete;
  token& operator=(const token&) = delete;

  ~token() override { owner_->send({order::abandon, id_, nullptr}); }

  void cancel() override { owner_->send({order::cancel, id_, nullptr}); }

 private:
  std::shared_ptr<core> owner_;
  std::uint64_t id_;
};

void curl_uploader::core::run() {
  for (;;) {
    std::vector<command> batch;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (stopping) return;
      batch.swap(commands);
    }
    for (command& c : batch) apply(c);
    start_waiting();
    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      transfer* t = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
      if (t) finish(t->id, message->data.result);
    }
    check_stalls();
    start_waiting();
    curl_multi_poll(multi, nullptr, 0, running.empty() ? idle_wait_ms : stall_check_ms, nullptr);
  }
}

void curl_uploader::core::apply(command& c) {
  switch (c.what) {
    case order::add: {
      const std::uint64_t id = c.added->id;
      running.emplace(id, std::move(c.added));
      waiting.push_back(id);
      break;
    }
    case order::cancel:
      end(c.id, false);
      break;
    case order::abandon:
      end(c.id, true);
      break;
  }
}

void curl_uploader::core::start_waiting() {
  while (sending < uploads_at_once && !waiting.empty()) {
    const std::uint64_t id = waiting.front();
    waiting.pop_front();
    auto it = running.find(id);
    // Cancelled or abandoned while it waited.
    if (it == running.end()) continue;
    transfer& t = *it->second;
    t.started = true;
    ++sending;
    if (!start(t)) end(id, false);
  }
}

bool curl_uploader::core::open_source(transfer& t) {
  int fd;
  // Without O_NONBLOCK opening a named pipe waits for a writer; O_NOFOLLOW
  // refuses a link put where the file was.
  do {
    fd = ::open(t.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  if (::fstat(fd, &t.opened) != 0 || !S_ISREG(t.opened.st_mode)) {
    ::close(fd);
    return false;
  }
  t.fd = fd;
  t.size = static_cast<long long>(t.opened.st_size);
  t.copy.open(t.copy_asked);
  t.sent = std::make_unique<sent_digest>(fd, t.size, &t.copy);
  return true;
}

bool curl_uploader::core::changed_since_opened(const transfer& t) {
  struct stat now {};
  return ::fstat(t.fd, &now) != 0 || !same_file_state(t.opened, now);
}

bool curl_uploader::core::torn_on_disk(transfer& t) {
  if (!t.sent || !t.sent->whole()) return true;
  if (!t.read_through) return changed_since_opened(t);
  if (t.changed_while_read) return true;
  struct stat now {};
  if (::fstat(t.fd, &now) != 0) return true;
  // A file written to before the store answered counts as changed while
  // it uploaded. Saved anew under its name once it was read, it keeps the
  // bytes that were sent: only its link count and change time moved.
  return !same_file_state(t.opened, now) && !only_unlinked(t.opened, now);
}

bool curl_uploader::core::start(transfer& t) {
  t.last_activity = clock_type::now();
  // Opened here, on the upload thread: whatever the path names, the caller
  // never waits for it.
  if (!open_source(t)) return false;
  if (t.url.empty()) return false;
  return begin(t);
}

bool curl_uploader::core::begin(transfer& t) {
  t.easy = curl_easy_init();
  if (!t.easy) return false;
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, t.at == step::listing ? t.check.listing_url.c_str() : t.url.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  switch (t.at) {
    case step::upload:
      if (t.verb) curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.verb);
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(t.size));
      curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, upload_buffer_size);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &core::on_read);
      curl_easy_setopt(e, CURLOPT_READDATA, &t);
      curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &core::on_seek);
      curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
      break;
    case step::head:
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
      break;
    case step::listing:
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      break;
  }
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &core::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &core::on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &core::on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);
  // The caller's headers go with every step: the token reaches the object
  // and its listing alike.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
  return curl_multi_add_handle(multi, e) == CURLM_OK;
}

void curl_uploader::core::finish(std::uint64_t id, CURLcode code) {
  auto it = running.find(id);
  if (it == running.end()) return;
  transfer& t = *it->second;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  // A refusal is the store's answer too, and is handed on as it came: the
  // store may answer one before it has read the whole body, and close the
  // connection while the rest is still being sent.
  const bool refused = status >= 400 && (code == CURLE_OK || code == CURLE_SEND_ERROR);
  const bool answered = !t.too_large && status > 0 && (code == CURLE_OK || refused);
  const bool success = answered && status >= 200 && status <= 299;
  switch (t.at) {
    case step::upload:
      after_upload(id, t, answered, status);
      return;
    case step::head: {
      const std::string stored = success ? md5_of_reply(t.reply_headers) : std::string();
      if (stored.empty() && !t.check.listing_url.empty() && t.check.md5_in_listing) {
        ask(id, t, step::listing);
      } else {
        conclude(id, stored);
      }
      return;
    }
    case step::listing:
      conclude(id, success && status == 200 ? t.check.md5_in_listing(t.listing) : std::string());
      return;
  }
}

void curl_uploader::core::after_upload(std::uint64_t id, transfer& t, bool answered, long status) {
  if (!answered) {
    end(id, false);
    return;
  }
  if (t.posted_up != t.last_up) deliver_progress(t, t.last_up);
  // A refusal that came before the whole file was read (a size limit, a
  // quota) stored nothing: it is no torn upload. Nor is a refused token,
  // however much of the file went out: the caller renews it and sends the
  // file again.
  const bool refused_early = status == 401 || (status >= 400 && t.sent && !t.sent->whole());
  // The copy is in place or gone before the caller hears of the end.
  if (!refused_early && torn_on_disk(t)) {
    // Stored, but not as the file is or was: the caller must not take it
    // for an upload, and learns that an object may be there to remove.
    conclude(id, std::string());
    return;
  }
  if (!refused_early) t.sent_md5 = t.sent->finish();
  t.upload_status = static_cast<int>(status);
  t.upload_headers = std::move(t.reply_headers);
  if (status < 200 || status > 299) {
    // Not taken as an upload by anyone: handed on as it came.
    t.copy.drop();
    deliver_done(t, t.upload_status, std::move(t.upload_headers));
    auto it = running.find(id);
    std::unique_ptr<transfer> ended = std::move(it->second);
    running.erase(it);
    release(*ended);
    return;
  }
  const std::string stored = md5_of_reply(t.upload_headers);
  if (stored.empty()) {
    ask(id, t, step::head);
  } else {
    conclude(id, stored);
  }
}

void curl_uploader::core::ask(std::uint64_t id, transfer& t, step next) {
  curl_multi_remove_handle(multi, t.easy);
  curl_easy_cleanup(t.easy);
  t.easy = nullptr;
  t.at = next;
  t.reply_headers.clear();
  t.body_bytes = 0;
  t.too_large = false;
  t.listing.clear();
  t.last_activity = clock_type::now();
  // Unasked, the store's MD5 stays unknown.
  if (!begin(t)) conclude(id, std::string());
}

void curl_uploader::core::conclude(std::uint64_t id, const std::string& stored) {
  auto it = running.find(id);
  if (it == running.end()) return;
  std::unique_ptr<transfer> t = std::move(it->second);
  running.erase(it);
  if (t->sent_md5.empty() || stored.empty() || !same_md5(stored, t->sent_md5)) {
    t->copy.drop();
    deliver_done(*t, 0, {}, torn_count);
    release(*t);
    return;
  }
  int reported = t->upload_status;
  // The copy counts only as the bytes the store's MD5 names; the status
  // that says it is in place means nothing else.
  if (!t->copy_asked.prefix.empty() && t->copy.place(t->sent_md5)) {
    reported = upload_copied_status;
  } else if (reported == upload_copied_status) {
    reported = 200;
  }
  t->copy.drop();
  deliver_done(*t, reported, with_tag(std::move(t->upload_headers), t->sent_md5));
  release(*t);
}

void curl_uploader::core::check_stalls() {
  if (stall.count() <= 0) return;
  const auto now = clock_type::now();
  std::vector<std::uint64_t> stalled;
  for (const auto& [id, t] : running)
    if (t->started && now - t->last_activity >= stall) stalled.push_back(id);
  for (std::uint64_t id : stalled) end(id, false);
}

void curl_uploader::core::end(std::uint64_t id, bool silently) {
  auto it = running.find(id);
  if (it == running.end()) return;
  std::unique_ptr<transfer> t = std::move(it->second);
  running.erase(it);
  t->copy.drop();
  if (!silently) deliver_done(*t, 0, {});
  release(*t);
}

void curl_uploader::core::release(transfer& t) {
  if (t.started) {
    t.started = false;
    --sending;
  }
  if (t.easy) {
    if (multi) curl_multi_remove_handle(multi, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }
  curl_slist_free_all(t.headers);
  t.headers = nullptr;
  t.sent.reset();
  if (t.fd >= 0) ::close(t.fd);
  t.fd = -1;
  // A copy not put in place by now never will be.
  t.copy.drop();
}

void curl_uploader::core::deliver_progress(transfer& t, curl_off_t up) {
  t.posted_up = up;
  t.last_posted = clock_type::now();
  Progress progress;
  progress.done = static_cast<std::int64_t>(up);
  progress.total = static_cast<std::int64_t>(t.size);
  post([token = t.token, result = t.result, progress] {
    if (!token.expired()) result->progress(progress);
  });
}

void curl_uploader::core::deliver_done(transfer& t, int status, std::vector<Header> headers) {
  deliver_done(t, status, std::move(headers), t.size);
}

void curl_uploader::core::deliver_done(transfer& t, int status, std::vector<Header> headers, long long count) {
  post([token = t.token, result = std::move(t.result), status, headers = std::move(headers), count] {
    if (!token.expired()) result->done(status, headers, count);
  });
}

std::size_t curl_uploader::core::on_read(char* buffer, std::size_t size, std::size_t count, void* context) {
  transfer& t = *static_cast<transfer*>(context);
  const long long served = t.sent->read(buffer, size * count);
  if (served >= 0 && !t.read_through && t.sent->whole()) {
    t.read_through = true;
    t.changed_while_read = changed_since_opened(t);
  }
  return served < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(served);
}

int curl_uploader::core::on_seek(void* context, curl_off_t offset, int origin) {
  transfer& t = *static_cast<transfer*>(context);
  // Read again, the file is looked at again at its end.
  t.read_through = false;
  if (origin != SEEK_SET || !t.sent->seek(static_cast<long long>(offset))) return CURL_SEEKFUNC_FAIL;
  return CURL_SEEKFUNC_OK;
}

std::size_t curl_uploader::core::on_header(char* buffer, std::size_t size, std::size_t count, void* context) {
  transfer& t = *static_cast<transfer*>(context);
  const std::size_t length = size * count;
  std::string line(buffer, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Every status line, an interim "100 Continue" too, starts the headers
  // afresh.
  if (line.rfind("HTTP/", 0) == 0) {
    t.reply_headers.clear();
    return length;
  }
  if (line.empty()) return length;
  if ((line[0] == ' ' || line[0] == '\t') && !t.reply_headers.empty()) {
    t.reply_headers.back().value += " " + trimmed(line);
    return length;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return length;
  std::string name = line.substr(0, colon);
  std::string value = trimmed(line.substr(colon + 1));
  const std::string key = lowered(name);
  // A HEAD's length is the object's, and comes with no body.
  if (key == "content-length" && t.at != step::head) {
    char* end = nullptr;
    const long long announced = std::strtoll(value.c_str(), &end, 10);
    if (announced > t.owner->max_body) {
      t.too_large = true;
      return 0;
    }
  }
  // Repeated headers are joined into the first, as Qt's replies join them.
  for (Header& header : t.reply_headers) {
    if (lowered(header.name) != key) continue;
    header.value += (key == "set-cookie" ? "\n" : ", ") + value;
    return length;
  }
  t.reply_headers.emplace_back(std::move(name), std::move(value));
  return length;
}

std::size_t curl_uploader::core::on_body(char* buffer, std::size_t size, std::size_t count, void* context) {
  transfer& t = *static_cast<transfer*>(context);
  const std::size_t length = size * count;
  t.body_bytes += static_cast<long long>(length);
  if (t.body_bytes > t.owner->max_body) {
    t.too_large = true;
    return 0;
  }
  if (t.at == step::listing) t.listing.append(buffer, length);
  return length;
}

int curl_uploader::core::on_progress(void* context, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  transfer& t = *static_cast<transfer*>(context);
  const auto now = clock_type::now();
  if (up != t.last_up || down != t.last_down) t.last_activity = now;
  t.last_up = up;
  t.last_down = down;
  if (t.at == step::upload && up != t.posted_up && up > 0 && (now - t.last_posted >= progress_interval || up == t.size))
    t.owner->deliver_progress(t, up);
  return 0;
}

curl_uploader::curl_uploader(ui_poster post_to_ui, std::chrono::milliseconds stall_timeout, long long max_reply_body) {
  std::call_once(curl_initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  core_ = std::make_shared<core>(std::move(post_to_ui), stall_timeout, max_reply_body);
  core_->thread = std::thread([c = core_.get()] { c->run(); });
}

curl_uploader::~curl_uploader() { core_->stop(); }

std::shared_ptr<CancellationToken> curl_uploader::upload(http_method method, const std::string& url,
                                                         const std::string& path, const std::vector<Header>& headers,
                                                         const upload_copy& copy, const upload_check& check,
                                                         std::shared_ptr<HttpProgressResult> result) {
  auto t = std::make_unique<core::transfer>();
  t->owner = core_.get();
  t->path = path;
  t->copy_asked = copy;
  t->check = check;
  t->result = std::move(result);
  t->headers = header_list(headers);
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    t->id = core_->next_id++;
  }
  const std::uint64_t id = t->id;
  auto token = std::make_shared<core::token>(core_, id);
  t->token = token;

  // PUT is curl's upload verb; every code but POST and PUT is sent as PATCH.
  t->verb = method == http_method::post ? "POST" : method == http_method::put ? nullptr : "PATCH";
  t->url = url;
  core_->send({core::order::add, id, std::move(t)});
  return token;
}

}  // namespace ov
