#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/os/os_io.h"

namespace ov {
namespace test {

// One call that reached the fake, with its arguments. Texts and numbers are
// kept in `args` in the order of the operation's parameters (numbers and enum
// codes in decimal); bytes, headers and string lists have their own fields.
struct os_call {
  std::string operation;
  std::vector<std::string> args;
  std::vector<std::uint8_t> bytes;
  std::vector<Header> headers;
  std::vector<std::vector<std::string>> lists;
};

// What the fake answers for one operation. Each operation reads the fields
// of its own result kind.
struct os_outcome {
  bool ok = true;                   // bool results; make_native_thumbnail's answer
  std::vector<std::uint8_t> bytes;  // byte results
  std::string text;                 // string results; the HTTP reply body
  std::vector<std::string> paths;   // path-list results
  unsigned long long number = 0;    // file sizes
  int status = 200;                 // HTTP status
  std::vector<Header> headers;      // HTTP reply headers
  long long count = 0;              // transfer byte count
  std::vector<Progress> progress;   // progress reports before a transfer's end
};

// A fake OS layer that records every call and completes it later on a thread
// of its own, as the real one does. Completions wait while held. A request
// whose token has been released completes never; a cancelled one completes
// with status 0. Completions still queued at destruction never run.
// make_native_thumbnail answers false and never calls back unless told.
class recording_os_io final : public OsIo {
 public:
  recording_os_io();
  recording_os_io(const recording_os_io&) = delete;
  recording_os_io& operator=(const recording_os_io&) = delete;
  ~recording_os_io() override;

  void set_outcome(const std::string& operation, os_outcome outcome);
  // The outcome of the operation's calls whose first argument is `first`,
  // before the operation's own.
  void set_outcome_for(const std::string& operation, const std::string& first, os_outcome outcome);
  std::vector<os_call> calls() const;
  void clear_calls();

  // From now on the credential store keeps what is written to it and reads
  // it back, the empty text for a key never written, in place of the
  // outcomes of those two operations.
  void keep_credentials();

  // From now on, of the completions due, the one queued last runs first, as
  // the real I/O thread serves its jobs.
  void serve_newest_first();

  // While held, completions wait in their queue.
  void hold_completions();
  void release_completions();
  // Completes a request that never reached this layer as the transport
  // completes one cancelled before it was sent: later, on the completion
  // thread, with nothing recorded.
  void answer_unsent(std::shared_ptr<HttpResult> result);
  // Returns once no completion is queued or running (delayed work included).
  void wait_idle();
  bool is_completion_thread() const;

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
  std::shared_ptr<CancellationToken> http_upload(http_method method, std::string url, std::string path,
                                                 std::vector<Header> headers, upload_copy copy, upload_check check,
                                                 std::shared_ptr<HttpProgressResult> result) override;
  std::shared_ptr<CancellationToken> http_download(std::string url, std::string path, std::vector<Header> headers,
                                                   unsigned long long expected_size, std::string expected_etag,
                                                   std::shared_ptr<HttpProgressResult> result) override;
  // Recorded as "http_download_large", answered as a download.
  std::shared_ptr<CancellationToken> http_download_large(std::string url, std::string path,
                                                         std::vector<Header> headers, unsigned long long expected_size,
                                                         std::string expected_tag,
                                                         std::shared_ptr<HttpProgressResult> result) override;
  void post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) override;
  void expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) override;
  // Answers the outcome's paths, or when it has none every name as given.
  void copy_files_into(std::string directory, std::vector<std::string> names, std::vector<std::string> sources,
                       std::shared_ptr<StringsResult> result) override;
  void clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) override;

  struct journal;

 private:
  using clock = std::chrono::steady_clock;
  struct job {
    clock::time_point due;
    std::uint64_t sequence;
    std::function<void()> run;
  };

  os_outcome record(os_call call);
  void schedule(std::function<void()> run, clock::time_point due = clock::time_point());
  std::shared_ptr<CancellationToken> schedule_transfer(const std::string& url, const os_outcome& outcome,
                                                       std::shared_ptr<HttpProgressResult> result);
  void loop();

  std::shared_ptr<journal> journal_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, os_outcome> outcomes_;
  std::vector<job> jobs_;
  std::uint64_t next_sequence_ = 0;
  bool held_ = false;
  bool keep_credentials_ = false;
  bool newest_first_ = false;
  std::map<std::string, std::string> credentials_;
  bool running_job_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace test
}  // namespace ov
