#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/net/curl_uploader.h"
#include "desktop/net/http_base.h"
#include "model/os/results.h"
#include "services/platform/cancellation_token.h"
#include "services/platform/header.h"
#include "services/platform/http_method.h"
#include "services/text/secret_text.h"

class QNetworkReply;

namespace ov {

// Requests with an in-memory body and uploads of a local file. Both may be
// called from any thread; the request is issued, and its result delivered,
// on the UI thread.
class http_writer : public http_base {
  Q_OBJECT

 public:
  // A reply body beyond `max_reply_body` bytes, announced or received, fails
  // the request (status 0) instead of growing in memory. The body is read
  // as it arrives, and Qt holds at most reply_buffer_size bytes of it that
  // have not been read (it stops reading the socket until there is room), so
  // memory stays within the limit whatever the UI thread is doing.
  explicit http_writer(QObject* context, std::chrono::milliseconds stall_timeout = default_stall_timeout,
                       long long max_reply_body = default_max_reply_body);

  static constexpr qint64 reply_buffer_size = 1024 * 1024;

  // `max_body`, when positive and smaller, takes the place of the
  // writer's own bound for this reply.
  std::shared_ptr<CancellationToken> request(http_method method, const std::string& url,
                                             const std::vector<Header>& headers, const std::string& body,
                                             std::shared_ptr<HttpResult> result, long long max_body = 0);
  // A body that holds a password is sent from the caller's own buffer,
  // which the request keeps until Qt lets go of the reply: no copy of it
  // is made here to be freed unwiped.
  std::shared_ptr<CancellationToken> request_secret(http_method method, const std::string& url,
                                                    const std::vector<Header>& headers,
                                                    std::shared_ptr<const secret_text> body,
                                                    std::shared_ptr<HttpResult> result);

  // Sent through libcurl, which opens the file and streams it in large
  // writes off the calling and the UI thread (curl_uploader.h). A file that
  // cannot be opened, or is no regular file, ends with done (0, no headers,
  // 0) on the UI thread; a torn upload, or one whose stored MD5 could not
  // be learnt as `check` says, with (0, no headers, torn_upload_count); one
  // that left the copy asked for with upload_copied_status.
  std::shared_ptr<CancellationToken> upload(http_method method, const std::string& url, const std::string& path,
                                            const std::vector<Header>& headers, const upload_copy& copy,
                                            const upload_check& check, std::shared_ptr<HttpProgressResult> result);

 private:
  struct pending_request;
  struct reply_body;

  std::shared_ptr<CancellationToken> queue_request(const std::shared_ptr<pending_request>& pending,
                                                   const std::string& url, const std::vector<Header>& headers,
                                                   std::shared_ptr<HttpResult> result, long long max_body);

  // Stops a reply that announces a body past the limit. Only a body counts:
  // a HEAD announces the object's length, of any size, and receives none.
  static void watch_reply_size(QNetworkReply* reply, long long limit);
  // Takes what has arrived of the body; false, after stopping the reply,
  // once it passes the limit.
  static bool read_body(QNetworkReply* reply, reply_body& body, long long limit);

  // Answers at once what cannot be sent, and queues the rest for a
  // connection to its host.
  void enqueue(const std::shared_ptr<pending_request>& pending);
  // Hands the request to Qt, once its turn has come; false when it ended
  // without being sent.
  bool issue_request(const std::shared_ptr<pending_request>& pending, const std::string& host);
  void on_request_finished(QNetworkReply* reply, const std::weak_ptr<network_cancellation_token>& token,
                           std::shared_ptr<HttpResult>& result, reply_body& body, long long limit);

  long long max_reply_body;
  // Last, so that its thread, which posts to this object, ends first.
  curl_uploader uploader;
};

}  // namespace ov
