#pragma once

#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/net/connection_queue.h"
#include "services/platform/header.h"

class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace ov {

class network_cancellation_token;

// What the writer and the reader share: a network access manager of their
// own and the object whose thread (the UI thread) runs every network step.
class http_base : public QObject {
  Q_OBJECT

 public:
  // A request that receives and sends nothing for `stall_timeout` is
  // stopped and fails with status 0; zero waits for ever.
  http_base(QObject* context, std::chrono::milliseconds stall_timeout);
  ~http_base() override;

  // The largest reply body held in memory by default; a larger one fails
  // the request. Downloads write theirs to a file and are bounded by the
  // expected size.
  static constexpr long long default_max_reply_body = 64LL * 1024 * 1024;

  static constexpr std::chrono::milliseconds default_stall_timeout{60000};

 protected:
  using transfer_completion = std::function<void(int status, const std::vector<Header>& headers)>;

  // Runs `work` on the UI thread once control returns to its event loop,
  // whatever thread this is called on; dropped when this object is gone.
  void post_to_ui(std::function<void()> work);

  // Finish of an upload or a download: nothing once the token is gone;
  // (0, no headers) for a reply whose connection failed or that has no HTTP
  // status; otherwise the status the store answered, a refusal too, and
  // every reply header in order.
  static void on_transfer_finished(QNetworkReply* reply, const std::weak_ptr<network_cancellation_token>& token,
                                   const transfer_completion& completion);

  // Every raw header of the reply, in the order received.
  static std::vector<Header> reply_headers(const QNetworkReply* reply);

  // Errors of the connection itself, as opposed to those Qt derives from an
  // HTTP status: a reply that broke off after its status line is still a
  // failure, not a truncated success.
  static bool transport_failed(int error);

  // The reply's HTTP status, 0 when none arrived.
  static int reply_status(const QNetworkReply* reply);

  // The request for the URL (parsed in Qt's tolerant mode), with the stall
  // timeout. Qt starts that timer when it is given the request, so a request
  // is given to it only once a connection is free (connection_queue.h).
  QNetworkRequest make_request(const std::string& url) const;

  // Empty when the request may go to this URL; otherwise why not. Plain
  // HTTP is refused except to this computer (transport_rules.h).
  static std::string refusal_of(const QUrl& url);

  // Whether `received` body bytes are all that the reply announced. Qt can
  // finish a reply without error when the server closes the connection
  // part-way through a body of known length.
  static bool body_complete(const QNetworkReply* reply, long long received);
  // Whether the reply's announced length is that of a body that follows:
  // a HEAD's is the object's, and a 204 or a 304 carries none.
  static bool carries_body(const QNetworkReply* reply);
  // The length the reply announced for the body as it is read, or -1 when
  // none was announced or the body is decoded on the way.
  static long long announced_length(const QNetworkReply* reply);

  // Before the manager, so that it is still there while the manager
  // deletes its replies.
  connection_queue turns;
  QNetworkAccessManager manager;
  QObject* context;
  std::chrono::milliseconds stall_timeout;
};

}  // namespace ov
