#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/os/results.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/http_method.h"

namespace ov {

// Uploads of local files through libcurl, all driven by one thread of its
// own. Qt's network layer sends a body 16 KiB at a time and waits for each
// piece on the UI thread; here the file goes out in writes of megabytes and
// the UI thread only receives progress and the completion.
//
// TLS peers are verified against the system's authorities, only HTTP and
// HTTPS are spoken, no proxy and no redirect is followed: the same as the
// rest of the transport.
class curl_uploader {
 public:
  // Runs a step on the UI thread.
  using ui_poster = std::function<void(std::function<void()>)>;

  // An upload that moves no byte either way for `stall_timeout` ends with
  // status 0 (zero waits for ever); a reply body beyond `max_reply_body`
  // bytes ends it the same way.
  curl_uploader(ui_poster post_to_ui, std::chrono::milliseconds stall_timeout, long long max_reply_body);
  // Uploads still running are stopped without a completion.
  ~curl_uploader();
  curl_uploader(const curl_uploader&) = delete;
  curl_uploader& operator=(const curl_uploader&) = delete;

  // Any thread. `url` is already encoded and allowed; an empty one stands
  // for an address that is refused, and the upload ends with status 0. The file is opened
  // here: when it cannot be (missing, not a regular file) done (0, no
  // headers, 0) is called on this thread and the token is empty. Otherwise
  // progress and done arrive on the UI thread, done with the HTTP status and
  // the reply's headers for a status below 400, (0, no headers) otherwise,
  // and the file's size as count in every case. Releasing the last token
  // abandons the upload without a completion.
  std::shared_ptr<CancellationToken> upload(http_method method, const std::string& url, const std::string& path,
                                            const std::vector<Header>& headers,
                                            std::shared_ptr<HttpProgressResult> result);

 private:
  struct core;
  std::shared_ptr<core> core_;
};

}  // namespace ov
