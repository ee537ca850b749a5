#include "support/forwarding_os_io.h"

#include <utility>

namespace ov {
namespace test {

forwarding_os_io::forwarding_os_io(std::shared_ptr<OsIo> target) : target_(std::move(target)) {}

void forwarding_os_io::log(int level, int line, std::string file, std::string message) {
  target_->log(level, line, std::move(file), std::move(message));
}
void forwarding_os_io::log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) {
  target_->log_lines(level, line, std::move(file), lines);
}
void forwarding_os_io::read_file(std::string path, std::shared_ptr<BinaryResult> result) {
  target_->read_file(std::move(path), std::move(result));
}
void forwarding_os_io::read_protected_file(std::string path, std::shared_ptr<BinaryResult> result) {
  target_->read_protected_file(std::move(path), std::move(result));
}
void forwarding_os_io::write_file(std::string path, std::vector<std::uint8_t> bytes,
                                  std::shared_ptr<BoolResult> result) {
  target_->write_file(std::move(path), std::move(bytes), std::move(result));
}
void forwarding_os_io::append_file(std::string path, std::vector<std::uint8_t> bytes,
                                   std::shared_ptr<BoolResult> result) {
  target_->append_file(std::move(path), std::move(bytes), std::move(result));
}
void forwarding_os_io::write_protected_file(std::string path, std::vector<std::uint8_t> bytes,
                                            std::shared_ptr<BoolResult> result) {
  target_->write_protected_file(std::move(path), std::move(bytes), std::move(result));
}
void forwarding_os_io::write_credential(std::string key, std::string value, std::shared_ptr<BoolResult> result) {
  target_->write_credential(std::move(key), std::move(value), std::move(result));
}
void forwarding_os_io::read_credential(std::string key, std::shared_ptr<StringResult> result) {
  target_->read_credential(std::move(key), std::move(result));
}
void forwarding_os_io::file_size(std::string path, std::shared_ptr<LongResult> result) {
  target_->file_size(std::move(path), std::move(result));
}
bool forwarding_os_io::make_native_thumbnail(std::string path, FileType type, std::shared_ptr<BinaryResult> result) {
  return target_->make_native_thumbnail(std::move(path), type, std::move(result));
}
void forwarding_os_io::copy_file(std::string source, std::string destination, std::shared_ptr<BoolResult> result) {
  target_->copy_file(std::move(source), std::move(destination), std::move(result));
}

void forwarding_os_io::copy_read_only(std::string source, std::string destination,
                                      std::shared_ptr<BoolResult> result) {
  target_->copy_read_only(std::move(source), std::move(destination), std::move(result));
}
void forwarding_os_io::make_path(std::string path, std::shared_ptr<BoolResult> result) {
  target_->make_path(std::move(path), std::move(result));
}
void forwarding_os_io::rename_file(std::string old_path, std::string new_path, std::shared_ptr<BoolResult> result) {
  target_->rename_file(std::move(old_path), std::move(new_path), std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_request(http_method method, std::string url,
                                                                  std::vector<Header> headers, std::string body,
                                                                  std::shared_ptr<HttpResult> result) {
  return target_->http_request(method, std::move(url), std::move(headers), std::move(body), std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_request_within(http_method method, std::string url,
                                                                         std::vector<Header> headers,
                                                                         std::string body, std::size_t max_body,
                                                                         std::shared_ptr<HttpResult> result) {
  return target_->http_request_within(method, std::move(url), std::move(headers), std::move(body), max_body,
                                      std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_upload(http_method method, std::string url, std::string path,
                                                                 std::vector<Header> headers, upload_copy copy,
                                                                 upload_check check,
                                                                 std::shared_ptr<HttpProgressResult> result) {
  return target_->http_upload(method, std::move(url), std::move(path), std::move(headers), std::move(copy),
                              std::move(check), std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_download(std::string url, std::string path,
                                                                   std::vector<Header> headers,
                                                                   unsigned long long expected_size,
                                                                   std::string expected_etag,
                                                                   std::shared_ptr<HttpProgressResult> result) {
  return target_->http_download(std::move(url), std::move(path), std::move(headers), expected_size,
                                std::move(expected_etag), std::move(result));
}
void forwarding_os_io::post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) {
  target_->post_delayed(milliseconds, std::move(work));
}
void forwarding_os_io::expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) {
  target_->expand_local_paths(std::move(paths), std::move(result));
}
void forwarding_os_io::copy_files_into(std::string directory, std::vector<std::string> names,
                                       std::vector<std::string> sources, std::shared_ptr<StringsResult> result) {
  target_->copy_files_into(std::move(directory), std::move(names), std::move(sources), std::move(result));
}
void forwarding_os_io::clear_credential(std::string key, std::shared_ptr<BoolResult> result) {
  target_->clear_credential(std::move(key), std::move(result));
}
void forwarding_os_io::copy_verified_file(std::string source, std::string destination, unsigned long long size,
                                          std::string etag, std::shared_ptr<BoolResult> result) {
  target_->copy_verified_file(std::move(source), std::move(destination), size, std::move(etag), std::move(result));
}
void forwarding_os_io::clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) {
  target_->clear_local_data(std::move(user_name), std::move(result));
}

}  // namespace test
}  // namespace ov
