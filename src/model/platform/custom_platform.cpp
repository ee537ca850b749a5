/*
 * Adds the switchable log to the device forwarding. With the log off, the caller's completion goes
 * down to device_platform unwrapped. With it on, the request text is built first, headers and body
 * masked, and travels inside a wrapper around that completion; when the reply comes, the wrapper
 * calls the caller's completion and then appends request and reply together. The wrappers share
 * ownership of the log but hold no pointer to the platform object, so a reply may arrive after the
 * platform is gone.
 */
#include "model/platform/custom_platform.h"

#include <utility>

#include "model/logging/log_entries.h"
#include "model/logging/log_masking.h"
#include "services/openstack/etag.h"

namespace ov {

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty string for the
// log entry. device_platform still gets the raw pointer and converts it itself.
std::string file_name(const char* file) { return file != nullptr ? std::string(file) : std::string(); }

}  // namespace

// Relies on the base class being constructed before book: the base copies data_directory before
// the log takes it by move, and os has already moved into os_io when the log is given the plain
// pointer from there.
custom_platform::custom_platform(std::string data_directory, std::shared_ptr<OsIo> os, bool logging_enabled,
                                 log_clock clock)
    : device_platform(data_directory, std::move(os)),
      book(std::make_shared<log_book>(std::move(data_directory), os_io.get(), logging_enabled, std::move(clock))) {}

// Runs before the base class releases os_io, whose plain pointer the log was given. Completions in
// flight co-own the log and may still append to it afterwards, hence the explicit close.
custom_platform::~custom_platform() { book->close(); }

bool custom_platform::logging_enabled() const { return book->enabled(); }

void custom_platform::set_logging_enabled(bool on) { book->set_enabled(on); }

std::string custom_platform::log_text() const { return book->text(); }

// The debug line follows the log entry, outside the log's mutex: writing it
// is I/O too.
void custom_platform::log_lines(int level, int line, const char* file, const std::vector<std::string>& lines) {
  // Spares building an entry while the log is off. The switch can change between this check and
  // the append, so append's own answer decides whether the debug output follows. The entry carries
  // no level; only the device output receives it.
  if (!book->enabled()) return;
  if (!book->append(lines_entry(book->now(), line, file_name(file), lines))) return;
  device_platform::log_lines(level, line, file, lines);
}

void custom_platform::log(int level, int line, const char* file, const std::string& message) {
  if (!book->enabled()) return;
  if (!book->append(log_entry(book->now(), line, file_name(file), message))) return;
  device_platform::log(level, line, file, message);
}

std::shared_ptr<CancellationToken> custom_platform::http_request(http_method method, const std::string& url,
                                                                 const std::vector<Header>& headers,
                                                                 const std::string& body, http_done done) {
  // The choice is made at sending: a request sent with the log off stays untraced even if the log
  // is on when its reply comes.
  if (!book->enabled()) return device_platform::http_request(method, url, headers, body, std::move(done));
  // Built before the send, so its time is that of the request, and the wrapper keeps headers and
  // body in masked form while it waits.
  auto request = request_trace(book->now(), method, url, masked_headers(headers), masked_body(body));
  return device_platform::http_request(
      method, url, headers, body,
      [book = book, request = std::move(request), done = std::move(done)](
          int status, const std::vector<Header>& reply_headers, std::string reply_body) {
        trace_response(book, request, done, status, reply_headers, std::move(reply_body));
      });
}

std::shared_ptr<CancellationToken> custom_platform::http_request_secret(http_method method, const std::string& url,
                                                                        const std::vector<Header>& headers,
                                                                        std::shared_ptr<const secret_text> body,
                                                                        http_done done) {
  if (!book->enabled()) return device_platform::http_request_secret(method, url, headers, std::move(body), std::move(done));
  // Must come before body is moved into the base call, which leaves this pointer empty. With the
  // log on, body must not be null.
  std::string seen(body->view());
  auto request = request_trace(book->now(), method, url, masked_headers(headers), masked_body(seen));
  // The plain copy serves masked_body alone, so it is wiped before the request goes out.
  wipe(seen);
  return device_platform::http_request_secret(
      method, url, headers, std::move(body),
      [book = book, request = std::move(request), done = std::move(done)](
          int status, const std::vector<Header>& reply_headers, std::string reply_body) {
        trace_response(book, request, done, status, reply_headers, std::move(reply_body));
      });
}

std::shared_ptr<CancellationToken> custom_platform::http_request_within(http_method method, const std::string& url,
                                                                        const std::vector<Header>& headers,
                                                                        const std::string& body, std::size_t max_body,
                                                                        http_done done) {
  if (!book->enabled()) {
    return device_platform::http_request_within(method, url, headers, body, max_body, std::move(done));
  }
  auto request = request_trace(book->now(), method, url, masked_headers(headers), masked_body(body));
  return device_platform::http_request_within(
      method, url, headers, body, max_body,
      [book = book, request = std::move(request), done = std::move(done)](
          int status, const std::vector<Header>& reply_headers, std::string reply_body) {
        trace_response(book, request, done, status, reply_headers, std::move(reply_body));
      });
}

std::shared_ptr<CancellationToken> custom_platform::http_upload(http_method method, const std::string& url,
                                                                const std::string& path,
                                                                const std::vector<Header>& headers,
                                                                const upload_copy& copy, const upload_check& check,
                                                                transfer_progress progress, transfer_done done) {
  if (!book->enabled()) {
    return device_platform::http_upload(method, url, path, headers, copy, check, std::move(progress), std::move(done));
  }
  // The trace names the file by its path and leaves out copy and check. Progress goes down
  // unwrapped, so it is not logged.
  auto request = upload_trace(book->now(), method, url, path, masked_headers(headers));
  return device_platform::http_upload(method, url, path, headers, copy, check, std::move(progress),
                                      [book = book, request = std::move(request), done = std::move(done)](
                                          int status, const std::vector<Header>& reply_headers, long long count) {
                                        trace_transfer_response(book, request, done, status, reply_headers, count);
                                      });
}

// With the log off, done itself comes back. The return type needs its plat:: prefix because it
// stands before the class name, where inherited names are not yet in scope.
plat::transfer_done custom_platform::traced_download(const std::string& url, const std::string& path,
                                                    const std::vector<Header>& headers,
                                                    unsigned long long expected_size,
                                                    std::pair<unsigned long long, unsigned long long> tag,
                                                    transfer_done done) {
  if (!book->enabled()) return done;
  // The tag is formatted whatever its value, {0, 0} included, although the base
  // http_download_large passes the OS an empty string for that pair.
  auto request = download_trace(book->now(), url, path, expected_size, openstack::format_md5(tag), masked_headers(headers));
  return [book = book, request = std::move(request), done = std::move(done)](
             int status, const std::vector<Header>& reply_headers, long long count) {
    trace_transfer_response(book, request, done, status, reply_headers, count);
  };
}

std::shared_ptr<CancellationToken> custom_platform::http_download(
    const std::string& url, const std::string& path, const std::vector<Header>& headers,
    unsigned long long expected_size, std::pair<unsigned long long, unsigned long long> hash,
    transfer_progress progress, transfer_done done) {
  // Arguments are evaluated before the call, so the request half of the trace, with its time,
  // exists before the download starts.
  return device_platform::http_download(url, path, headers, expected_size, hash, std::move(progress),
                                        traced_download(url, path, headers, expected_size, hash, std::move(done)));
}

std::shared_ptr<CancellationToken> custom_platform::http_download_large(
    const std::string& url, const std::string& path, const std::vector<Header>& headers,
    unsigned long long expected_size, std::pair<unsigned long long, unsigned long long> tag,
    transfer_progress progress, transfer_done done) {
  return device_platform::http_download_large(url, path, headers, expected_size, tag, std::move(progress),
                                              traced_download(url, path, headers, expected_size, tag, std::move(done)));
}

void custom_platform::log_products(const std::vector<store_product>& products) {
  if (!book->enabled()) return;
  // No debug output follows a store report, so append's answer is not needed.
  book->append(products_entry(book->now(), products));
}

void custom_platform::log_transactions(const std::map<std::string, store_transaction>& transactions) {
  if (!book->enabled()) return;
  book->append(transactions_entry(book->now(), transactions));
}

// The caller has its reply before the log is touched, so no logging trouble
// can keep it waiting. A reply arriving after logging was switched off is
// handed on untraced, its body not even copied.
void custom_platform::trace_response(const std::shared_ptr<log_book>& book, const std::string& request,
                                     const http_done& done, int status, const std::vector<Header>& headers,
                                     std::string body) {
  // Read before done runs, so a reply at 10:00:01 whose completion takes three seconds is still
  // traced as arriving at 10:00:01.
  const auto arrived = book->now();
  if (!book->enabled()) {
    done(status, headers, std::move(body));
    return;
  }
  // done receives body by move, so the text for the trace has to be copied first.
  const std::string kept = body;
  done(status, headers, std::move(body));
  // One append for both halves keeps overlapping requests from mixing. Entries follow the order in
  // which completions finish: if A is sent first but B is answered and completed first, B is
  // appended first. If done throws, nothing is appended.
  book->append(request + reply_trace(arrived, status, masked_headers(headers), masked_body(kept)));
}

void custom_platform::trace_transfer_response(const std::shared_ptr<log_book>& book, const std::string& request,
                                              const transfer_done& done, int status, const std::vector<Header>& headers,
                                              long long count) {
  const auto arrived = book->now();
  // With only a count and no body to copy, the switch is not asked here. done must hold a
  // callable, since calling an empty std::function throws.
  done(status, headers, count);
  book->append(request + transfer_reply_trace(arrived, status, masked_headers(headers), count));
}

}  // namespace ov
