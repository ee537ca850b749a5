#include "desktop/os/qt_os_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>

#include <QMetaObject>
#include <QTimer>

#include "desktop/os/credential_store.h"
#include "desktop/os/debug_output.h"
#include "desktop/os/file_jobs.h"
#include "desktop/os/local_paths.h"
#include "desktop/os/protected_file.h"
#include "model/model/cache_names.h"

namespace ov {

namespace {

constexpr int level_error = 4;

// A user name comes from the service; it may only ever name a file inside the
// data directory.
bool plain_file_name(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Target names are paths made of the account's folder and file names, which
// come from the service: none may climb out of the chosen directory.
bool stays_inside(const std::string& relative) {
  if (relative.empty() || relative.find('\0') != std::string::npos) return false;
  std::size_t begin = 0;
  for (;;) {
    std::size_t end = relative.find('/', begin);
    if (relative.compare(begin, end == std::string::npos ? std::string::npos : end - begin, "..") == 0) return false;
    if (end == std::string::npos) return true;
    begin = end + 1;
  }
}

}  // namespace

qt_os_io::qt_os_io(QObject* application_object, std::string data_directory, std::chrono::milliseconds stall_timeout)
    : data_dir(std::move(data_directory)),
      writer(application_object, stall_timeout),
      reader(application_object, stall_timeout),
      application(application_object) {
  // Nothing else creates the data directory, and the first sign-in writes
  // into it.
  if (!data_dir.empty() && !make_directory_path(data_dir, 0700)) {
    int error = errno;
    log(level_error, __LINE__, __FILE__,
        "Cannot create the data directory " + data_dir + ": " + std::string(std::strerror(error)));
  }
  // The account's files are its own whoever made the folder and the log,
  // and whatever an earlier version or the user set on them.
  if (!data_dir.empty()) {
    set_mode(data_dir, 0700, true);
    set_mode(data_dir + "/error.log", 0600, false);
  }
  io_thread.reset(QThread::create([this] { io_thread_loop(); }));
  io_thread->start(QThread::InheritPriority);
}

qt_os_io::~qt_os_io() {
  push_job([this] { stop_job(); });
  io_thread->wait();
}

void qt_os_io::push_job(std::function<void()> run, bool kept_at_shutdown) {
  {
    std::lock_guard<std::mutex> lock(jobs_mutex);
    jobs.push_back({std::move(run), kept_at_shutdown});
  }
  jobs_cv.notify_one();
}

bool qt_os_io::take_job(std::unique_lock<std::mutex>& lock, job& next) {
  jobs_cv.wait(lock, [this] { return !jobs.empty() || stopping; });
  if (!stopping) {
    // Newest first: callers that need order keep one job of a kind in
    // flight.
    next = std::move(jobs.back());
    jobs.pop_back();
    return true;
  }
  // A state file written just before quitting, such as the catalogue after
  // a download ended, would otherwise be lost with the queue.
  if (std::chrono::steady_clock::now() > stop_deadline) return false;
  for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
    if (!it->kept_at_shutdown) continue;
    next = std::move(*it);
    jobs.erase(std::next(it).base());
    return true;
  }
  return false;
}

void qt_os_io::io_thread_loop() {
  for (;;) {
    job next;
    {
      std::unique_lock<std::mutex> lock(jobs_mutex);
      if (!take_job(lock, next)) return;
    }
    next.run();
  }
}

void qt_os_io::stop_job() {
  std::lock_guard<std::mutex> lock(jobs_mutex);
  stopping = true;
  stop_deadline = std::chrono::steady_clock::now() + shutdown_write_limit;
}

void qt_os_io::log(int level, int line, std::string file, std::string message) {
  write_debug_output(debug_line(line, file, message));
}

void qt_os_io::log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) {}

void qt_os_io::read_file(std::string path, std::shared_ptr<BinaryResult> result) {
  push_job([path = std::move(path), result = std::move(result)] { result->done(read_whole_file(path)); });
}

void qt_os_io::read_protected_file(std::string path, std::shared_ptr<BinaryResult> result) {
  push_job([path = std::move(path), result = std::move(result)] { result->done(ov::read_protected_file(path)); });
}

void qt_os_io::write_file(std::string path, std::vector<std::uint8_t> bytes, std::shared_ptr<BoolResult> result) {
  push_job([path = std::move(path), bytes = std::move(bytes), result = std::move(result)] {
    result->done(write_whole_file(path, bytes));
  });
}

void qt_os_io::append_file(std::string path, std::vector<std::uint8_t> bytes, std::shared_ptr<BoolResult> result) {
  push_job([path = std::move(path), bytes = std::move(bytes), result = std::move(result)] {
    result->done(append_to_file(path, bytes));
  });
}

void qt_os_io::write_protected_file(std::string path, std::vector<std::uint8_t> bytes,
                                    std::shared_ptr<BoolResult> result) {
  push_job([path = std::move(path), bytes = std::move(bytes),
            result = std::move(result)] { result->done(ov::write_protected_file(path, bytes)); },
           true);
}

void qt_os_io::write_credential(std::string key, std::string value, std::shared_ptr<BoolResult> result) {
  // The job's copy is wiped with it, run or dropped.
  push_job([this, key = std::move(key), value = secret_text::taken_from(value), result = std::move(result)] {
    std::string plain(value.view());
    write_credential_job(key, plain, result);
    wipe(plain);
  });
}

void qt_os_io::read_credential(std::string key, std::shared_ptr<StringResult> result) {
  push_job([this, key = std::move(key), result = std::move(result)] { read_credential_job(key, result); });
}

void qt_os_io::clear_credential(std::string key, std::shared_ptr<BoolResult> result) {
  push_job([this, key = std::move(key), result = std::move(result)] {
    std::string reason;
    const bool removed = remove_credential(key, reason);
    if (!removed) log(level_error, __LINE__, __FILE__, reason);
    result->done(removed);
  });
}

void qt_os_io::write_credential_job(const std::string& key, const std::string& value,
                                    const std::shared_ptr<BoolResult>& result) {
  std::string reason;
  bool stored = store_credential(key, value, reason);
  if (!stored) log(level_error, __LINE__, __FILE__, reason);
  result->done(stored);
}

void qt_os_io::read_credential_job(const std::string& key, const std::shared_ptr<StringResult>& result) {
  std::string reason;
  std::string value = load_credential(key, reason);
  if (!reason.empty()) log(level_error, __LINE__, __FILE__, reason);
  result->done(std::move(value));
}

void qt_os_io::file_size(std::string path, std::shared_ptr<LongResult> result) {
  push_job([path = std::move(path), result = std::move(result)] { result->done(size_of_file(path)); });
}

bool qt_os_io::make_native_thumbnail(std::string path, FileType type, std::shared_ptr<BinaryResult> result) {
  return false;
}

void qt_os_io::copy_file(std::string source, std::string destination, std::shared_ptr<BoolResult> result) {
  push_job([this, source = std::move(source), destination = std::move(destination), result = std::move(result)] {
    copy_one_file(source, destination, result);
  });
}

void qt_os_io::copy_one_file(const std::string& source, const std::string& destination,
                             std::shared_ptr<BoolResult> result) {
  copy_outcome outcome = ov::copy_one_file(source, destination, false);
  if (outcome != copy_outcome::destination_unopened) {
    if (result) result->done(outcome == copy_outcome::copied);
    return;
  }
  // Most likely the destination's folder is missing: make it, then copy into
  // a new file there.
  push_job([this, folder = folder_of(destination), source, destination, result = std::move(result)] {
    copy_after_make_path(make_directory_path(folder), source, destination, result);
  });
}

void qt_os_io::copy_after_make_path(bool made, const std::string& source, const std::string& destination,
                                    const std::shared_ptr<BoolResult>& result) {
  bool copied = made && ov::copy_one_file(source, destination, true) == copy_outcome::copied;
  if (result) result->done(copied);
}

void qt_os_io::copy_read_only(std::string source, std::string destination, std::shared_ptr<BoolResult> result) {
  push_job([source = std::move(source), destination = std::move(destination), result = std::move(result)] {
    // A copy handed to another program: read-only, in folders only the user
    // may enter, and put in place whole over any earlier one.
    const bool copied = make_directory_path(folder_of(destination), 0700) &&
                        ov::copy_one_file(source, destination, false, 0444) == copy_outcome::copied;
    result->done(copied);
  });
}

void qt_os_io::copy_verified_file(std::string source, std::string destination, unsigned long long size,
                                  std::string etag, std::shared_ptr<BoolResult> result) {
  push_job([source = std::move(source), destination = std::move(destination), size, etag = std::move(etag),
            result = std::move(result)] {
    copy_outcome outcome = copy_verified(source, destination, size, etag);
    if (outcome == copy_outcome::destination_unopened && make_directory_path(folder_of(destination)))
      outcome = copy_verified(source, destination, size, etag);
    result->done(outcome == copy_outcome::copied);
  });
}

void qt_os_io::make_path(std::string path, std::shared_ptr<BoolResult> result) {
  push_job([path = std::move(path), result = std::move(result)] { result->done(make_directory_path(path)); });
}

void qt_os_io::rename_file(std::string old_path, std::string new_path, std::shared_ptr<BoolResult> result) {
  push_job([old_path = std::move(old_path), new_path = std::move(new_path), result = std::move(result)] {
    result->done(rename_without_replacing(old_path, new_path));
  });
}

std::shared_ptr<CancellationToken> qt_os_io::http_request(http_method method, std::string url,
                                                          std::vector<Header> headers, std::string body,
                                                          std::shared_ptr<HttpResult> result) {
  return writer.request(method, url, headers, body, std::move(result));
}

std::shared_ptr<CancellationToken> qt_os_io::http_request_secret(http_method method, std::string url,
                                                                 std::vector<Header> headers,
                                                                 std::shared_ptr<const secret_text> body,
                                                                 std::shared_ptr<HttpResult> result) {
  return writer.request_secret(method, url, headers, std::move(body), std::move(result));
}

std::shared_ptr<CancellationToken> qt_os_io::http_request_within(http_method method, std::string url,
                                                                 std::vector<Header> headers, std::string body,
                                                                 std::size_t max_body,
                                                                 std::shared_ptr<HttpResult> result) {
  return writer.request(method, url, headers, body, std::move(result), static_cast<long long>(max_body));
}

std::shared_ptr<CancellationToken> qt_os_io::http_upload(http_method method, std::string url, std::string path,
                                                         std::vector<Header> headers, upload_copy copy,
                                                         upload_check check,
                                                         std::shared_ptr<HttpProgressResult> result) {
  return writer.upload(method, url, path, headers, copy, check, std::move(result));
}

std::shared_ptr<CancellationToken> qt_os_io::http_download(std::string url, std::string path,
                                                           std::vector<Header> headers,
                                                           unsigned long long expected_size, std::string expected_etag,
                                                           std::shared_ptr<HttpProgressResult> result) {
  return reader.download(url, path, headers, expected_size, expected_etag, std::move(result));
}

std::shared_ptr<CancellationToken> qt_os_io::http_download_large(std::string url, std::string path,
                                                                 std::vector<Header> headers,
                                                                 unsigned long long expected_size,
                                                                 std::string expected_tag,
                                                                 std::shared_ptr<HttpProgressResult> result) {
  return reader.download(url, path, headers, expected_size, expected_tag, std::move(result), true);
}

void qt_os_io::post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) {
  // A timer started on another thread never fires: hop to the application's
  // thread first and start it there.
  QObject* context = application;
  QMetaObject::invokeMethod(
      context,
      [context, milliseconds, work = std::move(work)] {
        if (milliseconds <= 0) {
          work->done();
          return;
        }
        // A precise timer never fires early; a coarse one (Qt's choice for
        // longer delays) may.
        QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, [work] { work->done(); });
      },
      Qt::QueuedConnection);
}

void qt_os_io::expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) {
  push_job([paths = std::move(paths), result = std::move(result)] { result->done(ov::expand_local_paths(paths)); });
}

void qt_os_io::copy_files_into(std::string directory, std::vector<std::string> names,
                               std::vector<std::string> sources, std::shared_ptr<StringsResult> result) {
  push_job([directory = std::move(directory), names = std::move(names), sources = std::move(sources),
            result = std::move(result)] {
    const std::size_t count = std::min(names.size(), sources.size());
    // Deeper names first: a folder then takes its name before a file of the
    // same name does, and the file moves to a numbered name instead of
    // leaving the folder's files nowhere to go.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    const auto depth = [&names](std::size_t i) { return std::count(names[i].begin(), names[i].end(), '/'); };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depth(a) > depth(b); });
    std::vector<std::string> saved(names.size());
    // The chosen folder itself is made when missing, as the user named it.
    if (count > 0 && !is_directory(directory)) make_directory_path(directory);
    for (const std::size_t i : order) {
      // The folders on the way are made or checked first: a link or a file
      // standing where one should be is not gone through.
      if (!stays_inside(names[i]) || !make_folders_below(directory, folder_of(names[i]))) continue;
      std::string placed;
      if (save_copy_file(sources[i], directory + "/" + names[i], placed) == copy_outcome::copied)
        saved[i] = placed.substr(directory.size() + 1);
    }
    if (result) result->done(saved);
  });
}

void qt_os_io::clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) {
  push_job([this, user_name = std::move(user_name), result = std::move(result)] {
    result->done(clear_local_data_job(user_name));
  });
}

bool qt_os_io::clear_local_data_job(const std::string& user_name) {
  bool cleared = remove_file(data_dir + "/config.bin");
  // Both removals are tried whatever the first gave.
  bool catalogue = plain_file_name(user_name) && remove_file(data_dir + "/" + user_name + ".bin");
  cleared = cleared && catalogue;
  const std::string cache = data_dir + "/cache/content";
  if (is_directory(cache) && !remove_files_below(cache)) cleared = false;
  // The copies of opened files go with the account, folders and all.
  std::error_code error;
  std::filesystem::remove_all(data_dir + "/" + opened_files_folder, error);
  if (error) cleared = false;
  return cleared;
}

}  // namespace ov
