#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/platform/cancellation_token.h"
#include "services/platform/file_types.h"
#include "services/platform/header.h"
#include "services/platform/http_method.h"
#include "services/platform/progress.h"
#include "services/platform/upload_check.h"
#include "services/platform/upload_copy.h"
#include "services/text/secret_text.h"

namespace ov {

// The count with which an upload completes when the server took it but its
// bytes are not shown to be one state of the local file: the file changed
// while it was read, or the server's MD5 of what it stored differs from that
// of the bytes sent or could not be learnt (upload_check.h); the status is
// then 0, and the stored object is the caller's to remove.
constexpr long long torn_upload_count = -1;

// The one port through which the model and the service clients reach files,
// the credential store, the network, timers and the log. Every operation
// returns at once; callbacks run later on the thread the OS layer names.
class plat {
 public:
  using http_done = std::function<void(int status, const std::vector<Header>& headers, std::string body)>;
  using transfer_progress = std::function<void(Progress)>;
  using transfer_done = std::function<void(int status, const std::vector<Header>& headers, long long count)>;

  virtual void post_delayed(int milliseconds, std::function<void()> work) = 0;
  virtual std::string current_working_directory() = 0;
  virtual void read_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) = 0;
  virtual bool make_native_thumbnail(const std::string& path, FileType type,
                                     std::function<void(std::vector<std::uint8_t>)> done) = 0;
  virtual void write_file(const std::string& path, std::vector<std::uint8_t> bytes, std::function<void(bool)> done) = 0;
  virtual void read_protected_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) = 0;
  virtual void write_protected_file(const std::string& path, std::vector<std::uint8_t> bytes,
                                    std::function<void(bool)> done) = 0;
  virtual void store_secret(const std::string& key, const std::string& value, std::function<void(bool)> done) = 0;
  virtual void load_secret(const std::string& key, std::function<void(std::string)> done) = 0;
  // Removes the key's entry from the credential store; a key without one
  // is no failure. Reading it afterwards gives the empty text.
  virtual void clear_secret(const std::string& key, std::function<void(bool)> done) = 0;
  virtual void stop_taking_tasks() = 0;
  virtual void clear_local_data(const std::string& user_name, std::function<void(bool)> done) = 0;
  virtual void file_size(const std::string& path, std::function<void(unsigned long long)> done) = 0;
  virtual std::string data_directory() = 0;
  virtual void copy_file(const std::string& source, const std::string& destination, std::function<void(bool)> done) = 0;
  // A read-only copy, in folders made for the user alone.
  virtual void copy_read_only(const std::string& source, const std::string& destination,
                              std::function<void(bool)> done) = 0;
  // Copies the source only when the copy holds exactly `size` bytes whose
  // MD5 is `hash` and the source did not change while it was read; anything
  // else leaves no destination and gives false.
  virtual void copy_verified_file(const std::string& source, const std::string& destination, unsigned long long size,
                                  std::pair<unsigned long long, unsigned long long> hash,
                                  std::function<void(bool)> done) = 0;
  virtual void make_directory(const std::string& path, std::function<void(bool)> done) = 0;
  virtual void rename_file(const std::string& old_path, const std::string& new_path, std::function<void(bool)> done) = 0;
  virtual void list_directory(const std::vector<std::string>& paths,
                              std::function<void(const std::vector<std::string>&)> done) = 0;
  // Never replaces a file or follows a link at a target: a taken name is
  // saved under the next free one. done gets, for each name, the name it
  // was saved under, the empty text when it could not be saved.
  virtual void copy_files(const std::string& target_directory, const std::vector<std::string>& names,
                          const std::vector<std::string>& sources,
                          std::function<void(const std::vector<std::string>&)> done) = 0;
  virtual void finish_io_and_wait() = 0;
  virtual void log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) = 0;
  virtual void log(int level, int line, const char* file, const std::string& message) = 0;
  virtual std::shared_ptr<CancellationToken> http_request(http_method method, const std::string& url,
                                                          const std::vector<Header>& headers, const std::string& body,
                                                          http_done done) = 0;
  // As http_request, for a body that holds a password. The transport
  // shares the caller's buffer and keeps it until the request has ended,
  // instead of a copy that would be freed unwiped; the last owner's release
  // wipes it. A platform that must have a copy wipes its own.
  virtual std::shared_ptr<CancellationToken> http_request_secret(http_method method, const std::string& url,
                                                                 const std::vector<Header>& headers,
                                                                 std::shared_ptr<const secret_text> body,
                                                                 http_done done) {
    std::string copy(body->view());
    auto token = http_request(method, url, headers, copy, std::move(done));
    wipe(copy);
    return token;
  }
  // As http_request, but a reply whose body passes `max_body` bytes fails
  // (status 0, no headers) as soon as it does, so that the request never
  // holds more than that. A platform whose transport cannot stop a reply
  // early checks the whole body instead.
  virtual std::shared_ptr<CancellationToken> http_request_within(http_method method, const std::string& url,
                                                                 const std::vector<Header>& headers,
                                                                 const std::string& body, std::size_t max_body,
                                                                 http_done done) {
    return http_request(method, url, headers, body,
                        [max_body, done = std::move(done)](int status, const std::vector<Header>& reply_headers,
                                                           std::string reply_body) {
                          if (reply_body.size() > max_body) {
                            done(0, {}, "The reply is larger than its request allows");
                            return;
                          }
                          done(status, reply_headers, std::move(reply_body));
                        });
  }
  // A completed upload's headers name the store's MD5 of the object in
  // their ETag, found as `check` says when the reply itself named none.
  virtual std::shared_ptr<CancellationToken> http_upload(http_method method, const std::string& url,
                                                         const std::string& path, const std::vector<Header>& headers,
                                                         const upload_copy& copy, const upload_check& check,
                                                         transfer_progress progress, transfer_done done) = 0;
  virtual std::shared_ptr<CancellationToken> http_download(const std::string& url, const std::string& path,
                                                           const std::vector<Header>& headers,
                                                           unsigned long long expected_size,
                                                           std::pair<unsigned long long, unsigned long long> hash,
                                                           transfer_progress progress, transfer_done done) = 0;
  // A large object's download: its bytes have no MD5 to be checked by, so
  // it counts only when exactly `expected_size` bytes came and, when `tag`
  // is not (0, 0), the reply's ETag is that tag. A platform that cannot
  // check that never takes such a download: status 0 at once.
  virtual std::shared_ptr<CancellationToken> http_download_large(const std::string& url, const std::string& path,
                                                                 const std::vector<Header>& headers,
                                                                 unsigned long long expected_size,
                                                                 std::pair<unsigned long long, unsigned long long> tag,
                                                                 transfer_progress progress, transfer_done done) {
    (void)url, (void)path, (void)headers, (void)expected_size, (void)tag, (void)progress;
    done(0, {}, 0);
    return nullptr;
  }
  virtual ~plat() = default;
};

}  // namespace ov
