#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/os/results.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/file_types.h"
#include "services/platform/header.h"
#include "services/platform/http_method.h"
#include "services/platform/upload_check.h"
#include "services/platform/upload_copy.h"
#include "services/text/secret_text.h"

namespace ov {

// The operating-system interface of the portable core: files, the credential
// store, HTTP, delayed calls and debug output. Every operation returns at once
// and reports through its result object.
class OsIo {
 public:
  virtual ~OsIo() = default;
  virtual void log(int level, int line, std::string file, std::string message) = 0;
  virtual void log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) = 0;
  virtual void read_file(std::string path, std::shared_ptr<BinaryResult> result) = 0;
  virtual void read_protected_file(std::string path, std::shared_ptr<BinaryResult> result) = 0;
  virtual void write_file(std::string path, std::vector<std::uint8_t> bytes, std::shared_ptr<BoolResult> result) = 0;
  // Adds the bytes at the end of the file, creating it (0600) when missing.
  virtual void append_file(std::string path, std::vector<std::uint8_t> bytes, std::shared_ptr<BoolResult> result) = 0;
  virtual void write_protected_file(std::string path, std::vector<std::uint8_t> bytes,
                                    std::shared_ptr<BoolResult> result) = 0;
  virtual void write_credential(std::string key, std::string value, std::shared_ptr<BoolResult> result) = 0;
  virtual void read_credential(std::string key, std::shared_ptr<StringResult> result) = 0;
  virtual void clear_credential(std::string key, std::shared_ptr<BoolResult> result) = 0;
  virtual void file_size(std::string path, std::shared_ptr<LongResult> result) = 0;
  virtual bool make_native_thumbnail(std::string path, FileType type, std::shared_ptr<BinaryResult> result) = 0;
  virtual void copy_file(std::string source, std::string destination, std::shared_ptr<BoolResult> result) = 0;
  // As copy_file, but the copy is read-only, and missing folders above it
  // are made for the user alone: the copy another program is handed.
  virtual void copy_read_only(std::string source, std::string destination, std::shared_ptr<BoolResult> result) = 0;
  // `etag` is the 32 hexadecimal digits of the copy's expected MD5.
  virtual void copy_verified_file(std::string source, std::string destination, unsigned long long size,
                                  std::string etag, std::shared_ptr<BoolResult> result) = 0;
  virtual void make_path(std::string path, std::shared_ptr<BoolResult> result) = 0;
  virtual void rename_file(std::string old_path, std::string new_path, std::shared_ptr<BoolResult> result) = 0;
  virtual std::shared_ptr<CancellationToken> http_request(http_method method, std::string url,
                                                          std::vector<Header> headers, std::string body,
                                                          std::shared_ptr<HttpResult> result) = 0;
  // As http_request, but a reply body past `max_body` bytes fails the
  // request (status 0) as it arrives. An OS layer that cannot stop a reply
  // early checks the whole body.
  virtual std::shared_ptr<CancellationToken> http_request_within(http_method method, std::string url,
                                                                 std::vector<Header> headers, std::string body,
                                                                 std::size_t max_body,
                                                                 std::shared_ptr<HttpResult> result) {
    return http_request(method, std::move(url), std::move(headers), std::move(body),
                        std::make_shared<lambda_http_result>(
                            [max_body, result = std::move(result)](int status, const std::vector<Header>& reply_headers,
                                                                   std::string reply_body) {
                              if (reply_body.size() > max_body) {
                                result->done(0, {}, "The reply is larger than its request allows");
                                return;
                              }
                              result->done(status, reply_headers, std::move(reply_body));
                            }));
  }
  // As http_request, for a body that holds a password: the request shares
  // the caller's buffer until it has ended (plat.h). An OS layer that must
  // have a copy wipes its own.
  virtual std::shared_ptr<CancellationToken> http_request_secret(http_method method, std::string url,
                                                                 std::vector<Header> headers,
                                                                 std::shared_ptr<const secret_text> body,
                                                                 std::shared_ptr<HttpResult> result) {
    std::string copy(body->view());
    auto token = http_request(method, std::move(url), std::move(headers), copy, std::move(result));
    wipe(copy);
    return token;
  }
  // A torn upload completes with status 0 and the count torn_upload_count;
  // one that left the copy asked for, with upload_copied_status; a whole
  // one's headers name the store's MD5 of the object in their ETag, found
  // as `check` says when the reply named none (services/platform/plat.h,
  // upload_copy.h, upload_check.h).
  virtual std::shared_ptr<CancellationToken> http_upload(http_method method, std::string url, std::string path,
                                                         std::vector<Header> headers, upload_copy copy,
                                                         upload_check check,
                                                         std::shared_ptr<HttpProgressResult> result) = 0;
  virtual std::shared_ptr<CancellationToken> http_download(std::string url, std::string path,
                                                           std::vector<Header> headers,
                                                           unsigned long long expected_size, std::string expected_etag,
                                                           std::shared_ptr<HttpProgressResult> result) = 0;
  // A large object's download (services/platform/plat.h): `expected_tag`,
  // 32 digits or empty, is what the reply's ETag must name. An OS layer
  // that cannot check that takes none: status 0 at once.
  virtual std::shared_ptr<CancellationToken> http_download_large(std::string url, std::string path,
                                                                 std::vector<Header> headers,
                                                                 unsigned long long expected_size,
                                                                 std::string expected_tag,
                                                                 std::shared_ptr<HttpProgressResult> result) {
    (void)url, (void)path, (void)headers, (void)expected_size, (void)expected_tag;
    result->done(0, {}, 0);
    return nullptr;
  }
  virtual void post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) = 0;
  virtual void expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) = 0;
  // The result gets, per name, the name it was saved under or the empty text.
  virtual void copy_files_into(std::string directory, std::vector<std::string> names,
                               std::vector<std::string> sources, std::shared_ptr<StringsResult> result) = 0;
  virtual void clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) = 0;
};

}  // namespace ov
