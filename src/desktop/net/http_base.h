#pragma once

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "services/platform/header.h"

class QNetworkReply;

namespace ov {

class network_cancellation_token;

// What the writer and the reader share: a network access manager of their
// own and the object whose thread (the UI thread) runs every network step.
class http_base : public QObject {
  Q_OBJECT

 public:
  explicit http_base(QObject* context);
  ~http_base() override;

 protected:
  using transfer_completion = std::function<void(int status, const std::vector<Header>& headers)>;

  // Runs `work` on the UI thread once control returns to its event loop,
  // whatever thread this is called on; dropped when this object is gone.
  void post_to_ui(std::function<void()> work);

  // Finish of an upload or a download: nothing once the token is gone;
  // (0, no headers) for a reply that failed or has no HTTP status;
  // otherwise the status and every reply header in order.
  static void on_transfer_finished(QNetworkReply* reply, const std::weak_ptr<network_cancellation_token>& token,
                                   const transfer_completion& completion);

  // Every raw header of the reply, in the order received.
  static std::vector<Header> reply_headers(const QNetworkReply* reply);

  // The reply's HTTP status, 0 when none arrived.
  static int reply_status(const QNetworkReply* reply);

  // Whether `received` body bytes are all that the reply announced. Qt can
  // finish a reply without error when the server closes the connection
  // part-way through a body of known length.
  static bool body_complete(const QNetworkReply* reply, long long received);

  QNetworkAccessManager manager;
  QObject* context;
};

}  // namespace ov
