#pragma once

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

namespace ov {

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
  virtual void stop_taking_tasks() = 0;
  virtual void clear_local_data(const std::string& user_name, std::function<void(bool)> done) = 0;
  virtual void file_size(const std::string& path, std::function<void(unsigned long long)> done) = 0;
  virtual std::string data_directory() = 0;
  virtual void copy_file(const std::string& source, const std::string& destination, std::function<void(bool)> done) = 0;
  // A read-only copy, in folders made for the user alone.
  virtual void copy_read_only(const std::string& source, const std::string& destination,
                              std::function<void(bool)> done) = 0;
  virtual void make_directory(const std::string& path, std::function<void(bool)> done) = 0;
  virtual void rename_file(const std::string& old_path, const std::string& new_path, std::function<void(bool)> done) = 0;
  virtual void list_directory(const std::vector<std::string>& paths,
                              std::function<void(const std::vector<std::string>&)> done) = 0;
  virtual void copy_files(const std::string& target_directory, const std::vector<std::string>& names,
                          const std::vector<std::string>& sources) = 0;
  virtual void finish_io_and_wait() = 0;
  virtual void log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) = 0;
  virtual void log(int level, int line, const char* file, const std::string& message) = 0;
  virtual std::shared_ptr<CancellationToken> http_request(http_method method, const std::string& url,
                                                          const std::vector<Header>& headers, const std::string& body,
                                                          http_done done) = 0;
  virtual std::shared_ptr<CancellationToken> http_upload(http_method method, const std::string& url,
                                                         const std::string& path, const std::vector<Header>& headers,
                                                         transfer_progress progress, transfer_done done) = 0;
  virtual std::shared_ptr<CancellationToken> http_download(const std::string& url, const std::string& path,
                                                           const std::vector<Header>& headers,
                                                           unsigned long long expected_size,
                                                           std::pair<unsigned long long, unsigned long long> hash,
                                                           transfer_progress progress, transfer_done done) = 0;
  virtual ~plat() = default;
};

}  // namespace ov
