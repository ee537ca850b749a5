/*
 * Passes OS calls on to a wrapped target, and stops network requests whose URL names one of the
 * listed made-up hosts. Each of the five HTTP methods first asks unanswered_call, which extracts
 * the host and, on a match, counts and reports the call and returns a message. A non-empty message
 * sends the request to fail_later, which queues a status 0 completion through the target's
 * post_delayed and returns a token. An empty one lets the request go to the target with its
 * arguments unchanged. File, credential, log and timer calls skip the check, and their results
 * come straight from the target.
 */
#include "support/forwarding_os_io.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace ov {
namespace test {
namespace {

// The host of "scheme://[user@]host[:port]/...", lower-cased; empty when the
// URL has no "://".
std::string host_of(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return {};
  const std::size_t from = scheme_end + 3;
  // With no '/', '?' or '#' after the scheme, find_first_of returns npos. The count is then still
  // huge after subtracting from, and substr clamps it to the end of the URL.
  std::string authority = url.substr(from, url.find_first_of("/?#", from) - from);
  // The search runs from the right, so a user part that itself contains '@' is removed whole. This
  // has to come before the port cut, since "user:password@host" has an earlier ':'.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  std::string host;
  // A bracketed IPv6 address contains colons, so it is cut at ']' instead of ':'. The brackets
  // stay in the result, and a list entry must have them too in order to match. Without a closing
  // ']', npos + 1 wraps to 0 and the host is empty.
  if (!authority.empty() && authority.front() == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  // Only ASCII letters are folded, so the result does not depend on the locale.
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return host;
}

// Handed out for a request that never reached the target. Cancelling it changes nothing: the
// queued failure is still delivered, so the caller gets its completion either way.
class unanswered_token final : public CancellationToken {
 public:
  void cancel() override {}
};

}  // namespace

// The target must not be null, because the forwarding methods dereference it unchecked. The host
// list is not changed after construction. Left empty, it turns the check off and everything is
// forwarded.
forwarding_os_io::forwarding_os_io(std::shared_ptr<OsIo> target, std::vector<std::string> made_up_hosts)
    : target_(std::move(target)), made_up_hosts_(std::move(made_up_hosts)) {}

// An empty return means "forward this". A match also raises the counter and prints a line, so call
// this once per request.
std::string forwarding_os_io::unanswered_call(const char* call, const std::string& url) {
  if (made_up_hosts_.empty()) return {};
  const std::string host = host_of(url);
  if (std::find(made_up_hosts_.begin(), made_up_hosts_.end(), host) == made_up_hosts_.end()) return {};
  ++unanswered_;
  std::string message = std::string(call) + " for " + url + " has no answer in this fake service, and its host " +
                        host + " is made up: failed without a request";
  // For transfers this line is the only place the message appears, because their completion has no
  // text to carry it.
  std::fprintf(stderr, "forwarding_os_io: %s\n", message.c_str());
  return message;
}

// A call for a made-up host fails as a request without an answer does: on
// the network's thread (the delayed call's), never before the call returns.
std::shared_ptr<CancellationToken> forwarding_os_io::fail_later(std::shared_ptr<HttpResult> result,
                                                               std::string message) {
  // The lambda shares ownership of the result, keeping it alive until the delayed call runs. It is
  // mutable so that the message can be moved out instead of copied. Posting on target_ directly
  // means a subclass that overrides post_delayed does not see this work.
  target_->post_delayed(0, std::make_shared<lambda_void_result>([result, message = std::move(message)]() mutable {
    result->done(0, {}, std::move(message));
  }));
  return std::make_shared<unanswered_token>();
}

// The transfer overload, chosen by the result's type. It reports status 0, no headers and a count
// of 0.
std::shared_ptr<CancellationToken> forwarding_os_io::fail_later(std::shared_ptr<HttpProgressResult> result) {
  target_->post_delayed(0, std::make_shared<lambda_void_result>([result] { result->done(0, {}, 0); }));
  return std::make_shared<unanswered_token>();
}

void forwarding_os_io::log(int level, int line, std::string file, std::string message) {
  target_->log(level, line, std::move(file), std::move(message));
}
void forwarding_os_io::log_lines(int level, int line, std::string file, const std::vector<std::string>& lines) {
  target_->log_lines(level, line, std::move(file), lines);
}
// The result object is passed on unwrapped, so the target decides when and on which thread it
// completes. The same goes for the other forwarded calls.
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
// The target's immediate answer is returned as well as the result being handed over, so callers
// see the same bool as they would without this layer.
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
  // The check must run before url is moved into the target's call, as it reads the host from it.
  // The result is moved in only one of the two branches.
  if (std::string message = unanswered_call("http_request", url); !message.empty()) {
    return fail_later(std::move(result), std::move(message));
  }
  return target_->http_request(method, std::move(url), std::move(headers), std::move(body), std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_request_within(http_method method, std::string url,
                                                                         std::vector<Header> headers,
                                                                         std::string body, std::size_t max_body,
                                                                         std::shared_ptr<HttpResult> result) {
  if (std::string message = unanswered_call("http_request_within", url); !message.empty()) {
    return fail_later(std::move(result), std::move(message));
  }
  // The limit is left to the target to apply; nothing is measured here.
  return target_->http_request_within(method, std::move(url), std::move(headers), std::move(body), max_body,
                                      std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_upload(http_method method, std::string url, std::string path,
                                                                 std::vector<Header> headers, upload_copy copy,
                                                                 upload_check check,
                                                                 std::shared_ptr<HttpProgressResult> result) {
  // Only the emptiness of the message matters here, since the text has already been printed and a
  // transfer result cannot take it.
  if (!unanswered_call("http_upload", url).empty()) {
    return fail_later(std::move(result));
  }
  return target_->http_upload(method, std::move(url), std::move(path), std::move(headers), std::move(copy),
                              std::move(check), std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_download(std::string url, std::string path,
                                                                   std::vector<Header> headers,
                                                                   unsigned long long expected_size,
                                                                   std::string expected_etag,
                                                                   std::shared_ptr<HttpProgressResult> result) {
  // On a match the local path, expected size and tag are dropped unused, so this layer leaves the
  // destination file untouched.
  if (!unanswered_call("http_download", url).empty()) {
    return fail_later(std::move(result));
  }
  return target_->http_download(std::move(url), std::move(path), std::move(headers), expected_size,
                                std::move(expected_etag), std::move(result));
}
std::shared_ptr<CancellationToken> forwarding_os_io::http_download_large(std::string url, std::string path,
                                                                         std::vector<Header> headers,
                                                                         unsigned long long expected_size,
                                                                         std::string expected_tag,
                                                                         std::shared_ptr<HttpProgressResult> result) {
  // The literal is what the printed line shows as the call, so keep it in step with the method's
  // name.
  if (!unanswered_call("http_download_large", url).empty()) {
    return fail_later(std::move(result));
  }
  return target_->http_download_large(std::move(url), std::move(path), std::move(headers), expected_size,
                                      std::move(expected_tag), std::move(result));
}
// fail_later relies on the target's version of this call: its failures arrive only if the target
// runs the posted work.
void forwarding_os_io::post_delayed(int milliseconds, std::shared_ptr<VoidResult> work) {
  target_->post_delayed(milliseconds, std::move(work));
}
void forwarding_os_io::expand_local_paths(std::vector<std::string> paths, std::shared_ptr<StringsResult> result) {
  target_->expand_local_paths(std::move(paths), std::move(result));
}
// The lengths of names and sources are not compared here; the lists reach the target as given.
void forwarding_os_io::copy_files_into(std::string directory, std::vector<std::string> names,
                                       std::vector<std::string> sources, std::shared_ptr<StringsResult> result) {
  target_->copy_files_into(std::move(directory), std::move(names), std::move(sources), std::move(result));
}
void forwarding_os_io::clear_credential(std::string key, std::shared_ptr<BoolResult> result) {
  target_->clear_credential(std::move(key), std::move(result));
}
// Size and etag are passed through without being checked against the file; any verification is the
// target's.
void forwarding_os_io::copy_verified_file(std::string source, std::string destination, unsigned long long size,
                                          std::string etag, std::shared_ptr<BoolResult> result) {
  target_->copy_verified_file(std::move(source), std::move(destination), size, std::move(etag), std::move(result));
}
void forwarding_os_io::clear_local_data(std::string user_name, std::shared_ptr<BoolResult> result) {
  target_->clear_local_data(std::move(user_name), std::move(result));
}

}  // namespace test
}  // namespace ov
