#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QObject>
#include <QThread>

#include "desktop/net/http_reader.h"
#include "desktop/net/http_writer.h"
#include "model/os/diagnostic.h"
#include "model/os/os_io.h"

namespace ov {

// The desktop's operating-system layer. File and credential work runs as jobs
// on one I/O thread of its own, so that neither the model thread nor the UI
// thread ever waits for the disk or the keyring; HTTP goes to the writer and
// the reader, which issue requests on the application's thread.
class qt_os_io final : public OsIo, public Diagnostic {
 public:
  // Creates the data directory when it is missing and gives it 0700 and
  // error.log 0600 on every start, then starts the I/O thread. A request
  // that moves no byte for `stall_timeout` fails (status 0); the setting
  // "stall_timeout_seconds" gives it (read_stall_timeout, transfer_settings.h).
  qt_os_io(QObject* application, std::string data_directory,
           std::chrono::milliseconds stall_timeout = http_base::default_stall_timeout);
  // The job in progress is finished first. Of the jobs still waiting, the
  // writes of protected state files (the catalogue, config.bin) still run,
  // newest first, as long as they start within shutdown_write_limit; every
  // other job is dropped without running.
  ~qt_os_io() override;

  static constexpr std::chrono::seconds shutdown_write_limit{3};

  qt_os_io(const qt_os_io&) = delete;
  qt_os_io& operator=(const qt_os_io&) = delete;

  void log(int level, int line, std::string file, std::string message) override;
  void log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) override;
  void read_file(std::string path, std::shared_ptr<BinaryResult> result) override;
  void read_protected_file(std::string path, std::shared_ptr<BinaryResult> result) override;
  void write_file(std::string path, std::vector<std::uint8_t> bytes, std::shared_ptr<BoolResult> result) override;
  void append_file(std::string path, std::vector<std::uint8_t> bytes, std::shared_ptr<BoolResult> result) override;
  void write_protected_file(std::string path, std::vector<std::uint8_t> bytes,
                            std::shared_ptr<BoolResult> result) override;
  void write_credential(std::string key, std::string value, std::shared_ptr<BoolResult> result) override;
  void read_credential(std::string key, std::shared_ptr<StringResult> result) override;
  void clear_credential(std::string key, std::shared_ptr<BoolResult> result) override;
  void file_size(std::string path, std::shared_ptr<LongResult> result) override;
  bool make_native_thumbnail(std::string path, FileType type, std::shared_ptr<BinaryResult> result) override;
  void copy_file(std::string source, std::string destination, std::shared_ptr<BoolResult> result) override;
  void copy_read_only(std::string source, std::string destination, std::shared_ptr<BoolResult> result) override;
  void copy_verified_file(std::string source, std::string destination, unsigned long long size, std::string etag,
                          std::shared_ptr<BoolResult> result) override;
  void make_path(std::string path, std::shared_ptr<BoolResult> result) override;
  void rename_file(std::string old_path, std::string new_path, std::shared_ptr<BoolResult> result) override;
  std::shared_ptr<CancellationToken> http_request(http_method method, std::string url, std::vector<Header> headers,
                                                  std::string body, std::shared_ptr<HttpResult> result) override;
  std::shared_ptr<CancellationToken> http_request_secret(http_method method, std::string url,
                                                         std::vector<Header> headers,
                                                         std::shared_ptr<const secret_text> body,
                                                         std::shared_ptr<HttpResult> result) override;
  std::shared_ptr<CancellationToken> http_request_within(http_method method, std::string url,
                                                         std::vector<Header> headers, std::string body,
                                                         std::size_t max_body,
                                                         std::shared_ptr<HttpResult> result) override;
  std::shared_ptr<CancellationToken> http_upload(http_method method, std::string url, std::string path,
                                                 std::vector<Header> headers, upload_copy copy, upload_check check,
                                                 std::shared_ptr<HttpProgressResult> result) override;
  std::shared_ptr<CancellationToken> http_download(std::string url, std::string path, std::vector<Header> headers,
                                                   unsigned long long expected_size, std::string expected_etag,
                                                   std::shared_ptr<HttpProgressResult> result) override;
  std::shared_ptr<CancellationToken> http_download_large(std::string url, std::string path,
                                                         std::vector<Header> headers, unsigned long long expected_size,
                                                         std::string expected_tag,
                                                         std::shared_ptr<HttpProgressResult> result) override;
  void post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) override;
  void expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) override;
  void copy_files_into(std::string directory, std::vector<std::string> names, std::vector<std::string> sources,
                       std::shared_ptr<StringsResult> result) override;
  void clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) override;

 private:
  struct job {
    std::function<void()> run;
    // A write that must not be lost at shutdown.
    bool kept_at_shutdown = false;
  };

  void push_job(std::function<void()> run, bool kept_at_shutdown = false);
  void io_thread_loop();
  void stop_job();
  // Under jobs_mutex: the next job to run, false when the thread ends.
  bool take_job(std::unique_lock<std::mutex>& lock, job& next);

  void write_credential_job(const std::string& key, const std::string& value,
                            const std::shared_ptr<BoolResult>& result);
  void read_credential_job(const std::string& key, const std::shared_ptr<StringResult>& result);
  void copy_one_file(const std::string& source, const std::string& destination, std::shared_ptr<BoolResult> result);
  void copy_after_make_path(bool made, const std::string& source, const std::string& destination,
                            const std::shared_ptr<BoolResult>& result);
  bool clear_local_data_job(const std::string& user_name);

  std::string data_dir;
  http_writer writer;
  http_reader reader;
  std::unique_ptr<QThread> io_thread;
  std::vector<job> jobs;
  std::mutex jobs_mutex;
  bool stopping = false;
  std::chrono::steady_clock::time_point stop_deadline;
  std::condition_variable jobs_cv;
  // Receives the hops to the UI thread that delayed work starts from.
  QObject* application;
};

}  // namespace ov
