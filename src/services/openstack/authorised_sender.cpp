/*
 * Turns each kind of platform transfer into a closure that can be run again with a different
 * token. The methods here bind all the arguments except the headers and the reply callback, then
 * hand the closure to send(). Without a renewal, send() runs it once with the stored token in
 * front of the headers; with one, an attempt runs it for each sending and decides from the status
 * whether another follows. The caller's done goes to send() and not into the closure, so a 401
 * that leads to another sending does not reach it.
 */
#include "services/openstack/authorised_sender.h"

namespace ov::openstack {

std::shared_ptr<CancellationToken> authorised_sender::request(http_method method, const std::string& url,
                                                              std::vector<Header> headers, std::string body,
                                                              plat::http_done done) const {
  // The reply type has to be spelled out: it cannot be deduced from a lambda passed where a
  // std::function is expected. With std::string, a request cancelled while it waits for its first
  // turn answers with the unsent-request text as its body.
  return send<std::string>(
      std::move(headers),
      [platform = platform_, method, url, body = std::move(body)](std::vector<Header> with_token,
                                                                  reply_to<std::string> reply) {
        // The body is passed without being moved out, since a sending after a 401 needs it whole
        // again.
        return platform->http_request(method, url, with_token, body, std::move(reply));
      },
      std::move(done));
}

std::shared_ptr<CancellationToken> authorised_sender::request_within(http_method method, const std::string& url,
                                                                     std::vector<Header> headers, std::string body,
                                                                     std::size_t max_body,
                                                                     plat::http_done done) const {
  return send<std::string>(
      std::move(headers),
      [platform = platform_, method, url, body = std::move(body), max_body](std::vector<Header> with_token,
                                                                            reply_to<std::string> reply) {
        return platform->http_request_within(method, url, with_token, body, max_body, std::move(reply));
      },
      std::move(done));
}

std::shared_ptr<CancellationToken> authorised_sender::upload(http_method method, const std::string& url,
                                                             const std::string& path, std::vector<Header> headers,
                                                             const upload_copy& copy, const upload_check& check,
                                                             plat::transfer_progress progress,
                                                             plat::transfer_done done) const {
  // Transfers answer with a number in place of a body, so one cancelled while waiting, or ended by
  // a failed renewal, reports 0 there.
  return send<long long>(
      std::move(headers),
      [platform = platform_, method, url, path, copy, check, progress = std::move(progress)](
          std::vector<Header> with_token, reply_to<long long> reply) {
        return platform->http_upload(method, url, path, with_token, copy, check, progress, std::move(reply));
      },
      std::move(done));
}

std::shared_ptr<CancellationToken> authorised_sender::download(const std::string& url, const std::string& path,
                                                               std::vector<Header> headers,
                                                               unsigned long long expected_size,
                                                               std::pair<unsigned long long, unsigned long long> hash,
                                                               plat::transfer_progress progress,
                                                               plat::transfer_done done) const {
  return send<long long>(
      std::move(headers),
      [platform = platform_, url, path, expected_size, hash, progress = std::move(progress)](
          std::vector<Header> with_token, reply_to<long long> reply) {
        return platform->http_download(url, path, with_token, expected_size, hash, progress, std::move(reply));
      },
      std::move(done));
}

std::shared_ptr<CancellationToken> authorised_sender::download_large(
    const std::string& url, const std::string& path, std::vector<Header> headers, unsigned long long expected_size,
    std::pair<unsigned long long, unsigned long long> tag, plat::transfer_progress progress,
    plat::transfer_done done) const {
  // Differs from download() only in the platform call and in passing a tag where that one passes a
  // hash; turns, renewal and cancelling work the same.
  return send<long long>(
      std::move(headers),
      [platform = platform_, url, path, expected_size, tag, progress = std::move(progress)](
          std::vector<Header> with_token, reply_to<long long> reply) {
        return platform->http_download_large(url, path, with_token, expected_size, tag, progress, std::move(reply));
      },
      std::move(done));
}

}  // namespace ov::openstack
