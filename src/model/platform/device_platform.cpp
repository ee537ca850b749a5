/*
 * Turns the platform interface's callbacks into the result objects that OsIo expects and passes
 * the call on, with paths, keys and limits unchanged. Answers come back through the result object;
 * the HTTP calls also return the OS layer's cancellation token. The only conversions made on the
 * way are a null file name to an empty string and a hash pair to its text form. A few methods need
 * no OS call and answer on the spot or do nothing.
 */
#include "model/platform/device_platform.h"

#include <utility>

#include "model/os/results.h"
#include "services/openstack/etag.h"

namespace ov {

namespace {

// A caller may pass no file name; the OS layer always gets a string.
std::string file_name(const char* file) { return file != nullptr ? std::string(file) : std::string(); }

}  // namespace

// os must not be null: the forwarding methods use os_io without a check.
device_platform::device_platform(std::string data_directory, std::shared_ptr<OsIo> os)
    : data_dir(std::move(data_directory)), os_io(std::move(os)) {}

void device_platform::post_delayed(int milliseconds, std::function<void()> work) {
  os_io->post_delayed(milliseconds, make_void_result(work));
}

// Always empty, without asking the OS. The one directory known here is data_dir, which
// data_directory returns.
std::string device_platform::current_working_directory() { return std::string(); }

// done receives bytes and no status, so this callback has no separate way to report a failed read.
void device_platform::read_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) {
  os_io->read_file(path, make_binary_result(done));
}

// Two answers: the returned bool is the OS layer's immediate one, while the thumbnail's bytes
// travel through done.
bool device_platform::make_native_thumbnail(const std::string& path, FileType type,
                                            std::function<void(std::vector<std::uint8_t>)> done) {
  return os_io->make_native_thumbnail(path, type, make_binary_result(done));
}

void device_platform::write_file(const std::string& path, std::vector<std::uint8_t> bytes,
                                 std::function<void(bool)> done) {
  // bytes was taken by value and is moved on, so a caller that moves its buffer in causes no copy
  // at this level.
  os_io->write_file(path, std::move(bytes), make_bool_result(done));
}

// A separate OS operation from read_file. Nothing here looks at the path to choose between them,
// so the caller must know which kind of file it is asking for.
void device_platform::read_protected_file(const std::string& path,
                                          std::function<void(std::vector<std::uint8_t>)> done) {
  os_io->read_protected_file(path, make_binary_result(done));
}

void device_platform::write_protected_file(const std::string& path, std::vector<std::uint8_t> bytes,
                                           std::function<void(bool)> done) {
  os_io->write_protected_file(path, std::move(bytes), make_bool_result(done));
}

// Secrets go to the OS credential operations and not through the file calls. Storing, loading and
// clearing find the same entry only if given the same key, as it is passed on unaltered.
void device_platform::store_secret(const std::string& key, const std::string& value, std::function<void(bool)> done) {
  os_io->write_credential(key, value, make_bool_result(done));
}

// done gets only a string, with no flag to tell a failed lookup from a stored value.
void device_platform::load_secret(const std::string& key, std::function<void(std::string)> done) {
  os_io->read_credential(key, std::make_shared<lambda_string_result>(std::move(done)));
}

void device_platform::clear_secret(const std::string& key, std::function<void(bool)> done) {
  os_io->clear_credential(key, make_bool_result(done));
}

// No task queue is kept here, so there is nothing to stop. Calls made afterwards are still
// forwarded to the OS layer.
void device_platform::stop_taking_tasks() {}

void device_platform::clear_local_data(const std::string& user_name, std::function<void(bool)> done) {
  os_io->clear_local_data(user_name, make_bool_result(done));
}

void device_platform::file_size(const std::string& path, std::function<void(unsigned long long)> done) {
  os_io->file_size(path, std::make_shared<lambda_long_result>(std::move(done)));
}

std::string device_platform::data_directory() { return data_dir; }

void device_platform::copy_file(const std::string& source, const std::string& destination,
                                std::function<void(bool)> done) {
  os_io->copy_file(source, destination, make_bool_result(done));
}

void device_platform::copy_read_only(const std::string& source, const std::string& destination,
                                     std::function<void(bool)> done) {
  os_io->copy_read_only(source, destination, make_bool_result(done));
}

// The OS operation takes the expected hash as text, so the pair is formatted first. Size and hash
// are handed over together and nothing is compared at this level.
void device_platform::copy_verified_file(const std::string& source, const std::string& destination,
                                         unsigned long long size,
                                         std::pair<unsigned long long, unsigned long long> hash,
                                         std::function<void(bool)> done) {
  os_io->copy_verified_file(source, destination, size, openstack::format_md5(hash), make_bool_result(done));
}

void device_platform::make_directory(const std::string& path, std::function<void(bool)> done) {
  os_io->make_path(path, make_bool_result(done));
}

void device_platform::rename_file(const std::string& old_path, const std::string& new_path,
                                  std::function<void(bool)> done) {
  os_io->rename_file(old_path, new_path, make_bool_result(done));
}

// Takes several paths, but done receives one flat list, which does not say which path an entry
// came from.
void device_platform::list_directory(const std::vector<std::string>& paths,
                                     std::function<void(const std::vector<std::string>&)> done) {
  os_io->expand_local_paths(paths, std::make_shared<lambda_strings_result>(std::move(done)));
}

// names and sources are passed on as two separate lists; their lengths are not compared here.
void device_platform::copy_files(const std::string& target_directory, const std::vector<std::string>& names,
                                 const std::vector<std::string>& sources,
                                 std::function<void(const std::vector<std::string>&)> done) {
  os_io->copy_files_into(target_directory, names, sources, std::make_shared<lambda_strings_result>(std::move(done)));
}

// Returns at once without waiting. No record of running operations is kept here, so the return
// does not mean that earlier callbacks have run.
void device_platform::finish_io_and_wait() {}

void device_platform::log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) {
  os_io->log_lines(level, line, file_name(file), lines);
}

void device_platform::log(int level, int line, const char* file, const std::string& message) {
  os_io->log(level, line, file_name(file), message);
}

// The token comes straight from the OS layer and no copy is kept, so only the caller can use it to
// cancel through this class.
std::shared_ptr<CancellationToken> device_platform::http_request(http_method method, const std::string& url,
                                                                 const std::vector<Header>& headers,
                                                                 const std::string& body, http_done done) {
  return os_io->http_request(method, url, headers, body, std::make_shared<lambda_http_result>(std::move(done)));
}

// The body stays a shared secret_text all the way to the OS layer; no plain string is made of it
// here.
std::shared_ptr<CancellationToken> device_platform::http_request_secret(http_method method, const std::string& url,
                                                                        const std::vector<Header>& headers,
                                                                        std::shared_ptr<const secret_text> body,
                                                                        http_done done) {
  return os_io->http_request_secret(method, url, headers, std::move(body),
                                    std::make_shared<lambda_http_result>(std::move(done)));
}

// max_body is only handed on; the size of a reply is not checked here.
std::shared_ptr<CancellationToken> device_platform::http_request_within(http_method method, const std::string& url,
                                                                        const std::vector<Header>& headers,
                                                                        const std::string& body, std::size_t max_body,
                                                                        http_done done) {
  return os_io->http_request_within(method, url, headers, body, max_body,
                                    std::make_shared<lambda_http_result>(std::move(done)));
}

std::shared_ptr<CancellationToken> device_platform::http_upload(http_method method, const std::string& url,
                                                                const std::string& path,
                                                                const std::vector<Header>& headers,
                                                                const upload_copy& copy, const upload_check& check,
                                                                transfer_progress progress, transfer_done done) {
  // Progress and completion share one result object, so the OS layer reports both through a single
  // argument.
  return os_io->http_upload(method, url, path, headers, copy, check, make_http_progress_result(progress, done));
}

std::shared_ptr<CancellationToken> device_platform::http_download(
    const std::string& url, const std::string& path, const std::vector<Header>& headers,
    unsigned long long expected_size, std::pair<unsigned long long, unsigned long long> hash,
    transfer_progress progress, transfer_done done) {
  // The hash is formatted whatever its value. Unlike http_download_large, this method has no
  // special case for {0, 0}.
  return os_io->http_download(url, path, headers, expected_size, openstack::format_md5(hash),
                              make_http_progress_result(progress, done));
}

std::shared_ptr<CancellationToken> device_platform::http_download_large(
    const std::string& url, const std::string& path, const std::vector<Header>& headers,
    unsigned long long expected_size, std::pair<unsigned long long, unsigned long long> tag,
    transfer_progress progress, transfer_done done) {
  // The pair {0, 0} stands for no tag and becomes an empty string. Both halves must be zero: {0,
  // 5} still goes through format_md5. Without this case the OS layer would be given the formatted
  // text of a zero pair as if it were a real tag.
  const std::string digits = tag == std::pair<unsigned long long, unsigned long long>{0, 0}
                                 ? std::string()
                                 : openstack::format_md5(tag);
  return os_io->http_download_large(url, path, headers, expected_size, digits,
                                    make_http_progress_result(progress, done));
}

}  // namespace ov
