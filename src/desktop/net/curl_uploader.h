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
#include "services/platform/plat.h"
#include "services/platform/upload_check.h"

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

  // The count of a torn upload's completion (see upload).
  static constexpr long long torn_upload = torn_upload_count;

  // Any thread. `url` is already encoded and allowed, and so is the
  // check's listing address; an empty one stands for an address that is
  // refused, and the upload ends with status 0. The file is opened on the
  // upload thread when its turn comes, without blocking and without
  // following a final link: when it cannot be (missing, a link, a pipe,
  // anything but a regular file) done gets (0, no headers, 0). Progress and
  // done arrive on the UI thread, done with the HTTP status and the reply's
  // headers, a refusal's too, (0, no headers) when no status arrived, and
  // the file's size as count.
  //
  // A 2xx reply counts only once the store's MD5 of the object is known to
  // be the MD5 of the bytes read: the one its tag names (bare or quoted),
  // else, as `check` says, the tag of a HEAD of the object and then its
  // listing's hash; the headers handed on then carry that MD5 as their
  // ETag. An upload the server took whose bytes are not one state of the
  // file (its size, times or identity changed while it was read), or whose
  // stored MD5 differs or cannot be learnt, is torn: done gets (0, no
  // headers, torn_upload), and the object the server stored is the
  // caller's to remove. Releasing the last token abandons the upload
  // without a completion.
  //
  // The file is read once: every block goes to curl, to the digest and,
  // when `copy` names one, into the copy, which takes its name only when
  // the upload counts; done then gets upload_copied_status. Otherwise no
  // copy is left behind.
  std::shared_ptr<CancellationToken> upload(http_method method, const std::string& url, const std::string& path,
                                            const std::vector<Header>& headers, const upload_copy& copy,
                                            const upload_check& check, std::shared_ptr<HttpProgressResult> result);

 private:
  struct core;
  std::shared_ptr<core> core_;
};

}  // namespace ov
