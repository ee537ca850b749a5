#include "desktop/net/http_base.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "desktop/net/network_cancellation_token.h"
#include "services/platform/transport_rules.h"

namespace ov {

http_base::http_base(QObject* context_, std::chrono::milliseconds stall_timeout_)
    : context(context_), stall_timeout(stall_timeout_) {}

QNetworkRequest http_base::make_request(const std::string& url) const {
  QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
  // Qt's timer counts from the last byte that moved either way, so a long
  // transfer that keeps going is never cut.
  const long long ms = stall_timeout.count();
  request.setTransferTimeout(ms <= 0 ? 0 : static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max())));
  return request;
}

std::string http_base::refusal_of(const QUrl& url) {
  if (!url.isValid()) return "Refused \"" + url.toString().toStdString() + "\": not an address";
  return address_refusal(url.scheme().toStdString(), url.host().toStdString());
}

http_base::~http_base() {
  // The manager deletes its replies when it goes; their handlers refer to
  // this object, so they are cut off first.
  const auto replies = manager.findChildren<QNetworkReply*>();
  for (QNetworkReply* reply : replies) QObject::disconnect(reply, nullptr, this, nullptr);
}

void http_base::post_to_ui(std::function<void()> work) {
  // A single shot timer started from a thread without an event loop never
  // fires; a queued call on the context object always reaches its thread.
  QPointer<http_base> self(this);
  QMetaObject::invokeMethod(
      context,
      [self, work = std::move(work)] {
        if (self) work();
      },
      Qt::QueuedConnection);
}

bool http_base::transport_failed(int error) {
  return (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError) ||
         error == QNetworkReply::ProtocolFailure;
}

int http_base::reply_status(const QNetworkReply* reply) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  return status.isValid() ? status.toInt() : 0;
}

long long http_base::announced_length(const QNetworkReply* reply) {
  const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  if (!length.isValid()) return -1;
  // A decoded body has its own length; the header counts the encoded one.
  const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity") return -1;
  return length.toLongLong();
}

bool http_base::body_complete(const QNetworkReply* reply, long long received) {
  const long long length = announced_length(reply);
  if (length < 0) return true;
  return !carries_body(reply) || received == length;
}

bool http_base::carries_body(const QNetworkReply* reply) {
  const int status = reply_status(reply);
  return status != 204 && status != 304 && reply->operation() != QNetworkAccessManager::HeadOperation;
}

std::vector<Header> http_base::reply_headers(const QNetworkReply* reply) {
  std::vector<Header> headers;
  const auto& pairs = reply->rawHeaderPairs();
  headers.reserve(static_cast<std::size_t>(pairs.size()));
  for (const auto& pair : pairs) headers.emplace_back(pair.first.toStdString(), pair.second.toStdString());
  return headers;
}

void http_base::on_transfer_finished(QNetworkReply* reply, const std::weak_ptr<network_cancellation_token>& token,
                                     const transfer_completion& completion) {
  if (token.expired()) return;
  const int status = reply_status(reply);
  if (status == 0 || transport_failed(reply->error())) {
    completion(0, {});
    return;
  }
  completion(status, reply_headers(reply));
}

}  // namespace ov
