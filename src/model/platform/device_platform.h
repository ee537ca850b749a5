/*
 * Declares the forwarding layer between the platform interface and the OS operations. Its only
 * state is the data directory and the OS layer, both fixed at construction, so calls share no
 * changing data here. Most operations return before their result is known and deliver it through
 * the callback given with the call. custom_platform derives from this class, overrides the logging
 * and HTTP methods, and calls the versions here to do the actual sending, so a change to them
 * affects traced and untraced requests alike.
 */
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/os/os_io.h"
#include "services/platform/plat.h"

namespace ov {

// Forwards every platform operation to exactly one OS operation, carrying the
// caller's callback across in a result adaptor. Keeps nothing of a call.
class device_platform : public plat {
 public:
  // Only stores its arguments; no OS operation is started.
  device_platform(std::string data_directory, std::shared_ptr<OsIo> os);

  void post_delayed(int milliseconds, std::function<void()> work) override;
  // Answered directly, with no callback, as data_directory is.
  std::string current_working_directory() override;
  void read_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) override;
  // The one file operation here with both a return value and a callback; a caller has to look at
  // both.
  bool make_native_thumbnail(const std::string& path, FileType type,
                             std::function<void(std::vector<std::uint8_t>)> done) override;
  void write_file(const std::string& path, std::vector<std::uint8_t> bytes, std::function<void(bool)> done) override;
  void read_protected_file(const std::string& path, std::function<void(std::vector<std::uint8_t>)> done) override;
  void write_protected_file(const std::string& path, std::vector<std::uint8_t> bytes,
                            std::function<void(bool)> done) override;
  void store_secret(const std::string& key, const std::string& value, std::function<void(bool)> done) override;
  void load_secret(const std::string& key, std::function<void(std::string)> done) override;
  void clear_secret(const std::string& key, std::function<void(bool)> done) override;
  // Does nothing in this class, and neither does finish_io_and_wait. Shutdown code cannot count on
  // either of them to hold back or drain work.
  void stop_taking_tasks() override;
  void clear_local_data(const std::string& user_name, std::function<void(bool)> done) override;
  void file_size(const std::string& path, std::function<void(unsigned long long)> done) override;
  std::string data_directory() override;
  void copy_file(const std::string& source, const std::string& destination, std::function<void(bool)> done) override;
  void copy_read_only(const std::string& source, const std::string& destination,
                      std::function<void(bool)> done) override;
  // size and hash describe the expected contents. The hash is a pair of 64-bit halves, turned into
  // text only when the call is passed on.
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
  // file may be null in both log calls. custom_platform overrides them and comes here only after
  // its log has accepted the entry.
  void log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) override;
  void log(int level, int line, const char* file, const std::string& message) override;
  // The HTTP methods return a token for cancelling and deliver the reply through done.
  // custom_platform may have wrapped that done, so it must be passed on to the OS layer for the
  // trace to be written.
  std::shared_ptr<CancellationToken> http_request(http_method method, const std::string& url,
                                                  const std::vector<Header>& headers, const std::string& body,
                                                  http_done done) override;
  std::shared_ptr<CancellationToken> http_request_secret(http_method method, const std::string& url,
                                                         const std::vector<Header>& headers,
                                                         std::shared_ptr<const secret_text> body,
                                                         http_done done) override;
  std::shared_ptr<CancellationToken> http_request_within(http_method method, const std::string& url,
                                                         const std::vector<Header>& headers, const std::string& body,
                                                         std::size_t max_body, http_done done) override;
  // progress and done are separate callbacks here but are joined into one result object on the way
  // down. done receives a count instead of a reply body.
  std::shared_ptr<CancellationToken> http_upload(http_method method, const std::string& url, const std::string& path,
                                                 const std::vector<Header>& headers, const upload_copy& copy,
                                                 const upload_check& check, transfer_progress progress,
                                                 transfer_done done) override;
  std::shared_ptr<CancellationToken> http_download(const std::string& url, const std::string& path,
                                                   const std::vector<Header>& headers, unsigned long long expected_size,
                                                   std::pair<unsigned long long, unsigned long long> hash,
                                                   transfer_progress progress, transfer_done done) override;
  // Differs from http_download in its last check value: a tag of {0, 0} is accepted here as
  // meaning that there is none.
  std::shared_ptr<CancellationToken> http_download_large(const std::string& url, const std::string& path,
                                                         const std::vector<Header>& headers,
                                                         unsigned long long expected_size,
                                                         std::pair<unsigned long long, unsigned long long> tag,
                                                         transfer_progress progress, transfer_done done) override;

  // The model reaches a few OS operations straight through these.
  const std::string data_dir;
  // Shared ownership keeps the OS layer alive at least as long as this object. custom_platform
  // hands its log a plain pointer taken from here and closes the log in its destructor, before
  // this member is released; that order has to stay.
  const std::shared_ptr<OsIo> os_io;
};

}  // namespace ov
