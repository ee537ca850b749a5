#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/logging/log_time.h"
#include "model/os/os_io.h"
#include "model/platform/device_platform.h"
#include "model/platform/log_book.h"
#include "model/platform/store_records.h"

namespace ov {

// The model's platform adapter: the device forwarding plus the switchable
// log. While logging is on, log calls reach the debug output and the log,
// and every request made through the adapter is traced into the log with
// its reply, secrets masked, once the caller's completion has run. While it
// is off, nothing is written anywhere and requests pass straight through.
//
// The log is read and changed only under its own mutex, which never nests
// with a model mutex and is never held while I/O is started or a caller's
// completion runs; the settings screen switches it from the UI thread.
class custom_platform : public device_platform {
 public:
  custom_platform(std::string data_directory, std::shared_ptr<OsIo> os, bool logging_enabled,
                  log_clock clock = log_clock_now);
  custom_platform(const custom_platform&) = delete;
  custom_platform& operator=(const custom_platform&) = delete;
  // Writes nothing out; completions still on their way find the log closed.
  ~custom_platform() override;

  bool logging_enabled() const;
  // The settings screen's switch: on puts the saved error.log in front of
  // what is logged from now on, off empties the log and error.log.
  void set_logging_enabled(bool on);
  // A copy of the whole log, for the log screen and the clipboard.
  std::string log_text() const;

  void log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) override;
  void log(int level, int line, const char* file, const std::string& message) override;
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

  // The payment store's reports, written to the log only.
  void log_products(const std::vector<store_product>& products);
  void log_transactions(const std::map<std::string, store_transaction>& transactions);

 private:
  // The completion of a download, which writes the download's trace first
  // when the trace is on.
  transfer_done traced_download(const std::string& url, const std::string& path, const std::vector<Header>& headers,
                                unsigned long long expected_size, std::pair<unsigned long long, unsigned long long> tag,
                                transfer_done done);
  // The completions that hand the reply on and then trace the request
  // whole; the request half was built, masked, when it went out.
  static void trace_response(const std::shared_ptr<log_book>& book, const std::string& request, const http_done& done,
                             int status, const std::vector<Header>& headers, std::string body);
  static void trace_transfer_response(const std::shared_ptr<log_book>& book, const std::string& request,
                                      const transfer_done& done, int status, const std::vector<Header>& headers,
                                      long long count);

  const std::shared_ptr<log_book> book;
};

}  // namespace ov
