#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "services/platform/plat.h"

namespace ov::test {

// A plat that records every request and lets the test answer it. Answers,
// progress, delayed work and file jobs all run on the fake's own delivery
// thread, never on the caller's, so code under test sees the same
// asynchrony as with the real transport. Cancelling an open request
// completes it once with status 0; releasing its last token abandons it, and
// a later answer is then dropped, as the real transport does.
//
// Plain files are real files, done on the delivery thread. Protected files
// and secrets live in memory, keyed by path and key. Logs are recorded.
class fake_plat final : public plat {
 public:
  enum class kind { request, upload, download };

  struct request {
    kind what = kind::request;
    http_method method = http_method::get;
    std::string url;
    std::vector<Header> headers;
    std::string body;  // plain requests
    // The bound a request made with http_request_within set on its reply
    // (0: none); a longer answer fails it as the transport would.
    std::size_t max_body = 0;
    std::string path;  // transfers: the local file
    unsigned long long expected_size = 0;
    std::pair<unsigned long long, unsigned long long> hash{0, 0};
    upload_copy copy;    // uploads: the copy asked for
    upload_check check;  // uploads: where the stored MD5 is learnt
    // Downloads of a large object: the tag the reply must name is `hash`.
    bool large_object = false;
  };

  struct log_entry {
    int level = 0;
    std::vector<std::string> lines;
  };

  explicit fake_plat(std::string data_directory = {});
  ~fake_plat() override;
  fake_plat(const fake_plat&) = delete;
  fake_plat& operator=(const fake_plat&) = delete;

  // Waits until request `index` (from 0, in the order made) exists.
  std::optional<request> wait_for_request(std::size_t index,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::vector<request> requests() const;
  std::size_t request_count() const;

  // Queue the answer of request `index` for delivery. False when it has
  // already completed, been cancelled, or its token was released.
  bool reply(std::size_t index, int status, std::vector<Header> headers = {}, std::string body = {});
  bool progress(std::size_t index, Progress value);
  bool finish_transfer(std::size_t index, int status, std::vector<Header> headers = {}, long long count = 0);

  bool cancelled(std::size_t index) const;
  bool abandoned(std::size_t index) const;

  // Waits until nothing is queued for delivery and nothing runs, timed work
  // still waiting for its time excepted.
  void drain();

  std::vector<log_entry> logs() const;
  std::vector<std::string> cleared_users() const;

  void post_delayed(int milliseconds, std::function<void()> work) override;
  std::string current_working_directory() override;
  void read_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) override;
  bool make_native_thumbnail(const std::string& path, FileType type,
                             std::function<void(std::vector<std::uint8_t>)> done) override;
  void write_file(const std::string& path, std::vector<std::uint8_t> bytes, std::function<void(bool)> done) override;
  void read_protected_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) override;
  void write_protected_file(const std::string& path, std::vector<std::uint8_t> bytes,
                            std::function<void(bool)> done) override;
  void store_secret(const std::string& key, const std::string& value, std::function<void(bool)> done) override;
  void load_secret(const std::string& key, std::function<void(std::string)> done) override;
  void clear_secret(const std::string& key, std::function<void(bool)> done) override;
  void stop_taking_tasks() override;
  void clear_local_data(const std::string& user_name, std::function<void(bool)> done) override;
  void file_size(const std::string& path, std::function<void(unsigned long long)> done) override;
  std::string data_directory() override;
  void copy_file(const std::string& source, const std::string& destination, std::function<void(bool)> done) override;
  void copy_read_only(const std::string& source, const std::string& destination,
                      std::function<void(bool)> done) override;
  // Copies like copy_file; the size and hash are not checked.
  void copy_verified_file(const std::string& source, const std::string& destination, unsigned long long size,
                          std::pair<unsigned long long, unsigned long long> hash,
                          std::function<void(bool)> done) override;
  void make_directory(const std::string& path, std::function<void(bool)> done) override;
  void rename_file(const std::string& old_path, const std::string& new_path, std::function<void(bool)> done) override;
  void list_directory(const std::vector<std::string>& paths,
                      std::function<void(const std::vector<std::string>&)> done) override;
  void copy_files(const std::string& target_directory, const std::vector<std::string>& names,
                  const std::vector<std::string>& sources,
                  std::function<void(const std::vector<std::string>&)> done) override;
  void finish_io_and_wait() override;
  void log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) override;
  void log(int level, int line, const char* file, const std::string& message) override;
  std::shared_ptr<CancellationToken> http_request(http_method method, const std::string& url,
                                                  const std::vector<Header>& headers, const std::string& body,
                                                  http_done done) override;
  std::shared_ptr<CancellationToken> http_request_within(http_method method, const std::string& url,
                                                         const std::vector<Header>& headers, const std::string& body,
                                                         std::size_t max_body, http_done done) override;
  std::shared_ptr<CancellationToken> http_upload(http_method method, const std::string& url, const std::string& path,
                                                 const std::vector<Header>& headers, const upload_copy& copy,
                                                 const upload_check& check, transfer_progress progress,
                                                 transfer_done done) override;
  std::shared_ptr<CancellationToken> http_download(const std::string& url, const std::string& path,
                                                   const std::vector<Header>& headers, unsigned long long expected_size,
                                                   std::pair<unsigned long long, unsigned long long> hash,
                                                   transfer_progress progress, transfer_done done) override;
  std::shared_ptr<CancellationToken> http_download_large(const std::string& url, const std::string& path,
                                                         const std::vector<Header>& headers,
                                                         unsigned long long expected_size,
                                                         std::pair<unsigned long long, unsigned long long> tag,
                                                         transfer_progress progress, transfer_done done) override;

  struct core;

 private:
  std::shared_ptr<CancellationToken> open_request(request made, http_done done, transfer_progress progress,
                                                  transfer_done finished);

  std::shared_ptr<core> core_;
  std::string data_directory_;
};

// The value a completion delivers; a test failure when it has not come
// within 10 s.
template <class T>
T completed(std::future<T>& future) {
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  return future.get();
}

}  // namespace ov::test
