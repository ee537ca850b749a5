#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/os/os_io.h"

namespace ov {
namespace test {

// An OS layer that hands every operation to another one, so that a test's
// layer overrides only the operations it answers or routes itself.
//
// A layer that plays a service under a made-up host names that host: a
// request for it that reaches this layer, because the fake does not answer
// that kind of call, is never handed on to a real network layer (which
// would wait on an address that does not exist). It fails at once, with
// status 0 and a message naming the call, also written to standard error.
class forwarding_os_io : public OsIo {
 public:
  explicit forwarding_os_io(std::shared_ptr<OsIo> target, std::vector<std::string> made_up_hosts = {});

  // How many requests for a made-up host were failed for want of an answer.
  int unanswered() const { return unanswered_; }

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

 protected:
  const std::shared_ptr<OsIo>& target() const { return target_; }

 private:
  // The message for a call to a made-up host, empty for any other URL.
  std::string unanswered_call(const char* call, const std::string& url);
  std::shared_ptr<CancellationToken> fail_later(std::shared_ptr<HttpResult> result, std::string message);
  std::shared_ptr<CancellationToken> fail_later(std::shared_ptr<HttpProgressResult> result);

  std::shared_ptr<OsIo> target_;
  std::vector<std::string> made_up_hosts_;
  std::atomic<int> unanswered_{0};
};

}  // namespace test
}  // namespace ov
