#include "desktop/net/connection_queue.h"

#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <utility>

namespace ov {

std::string connection_queue::host_of(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  const int port = url.port(scheme == "https" ? 443 : 80);
  return (scheme + "://" + url.host().toLower() + ":" + QString::number(port)).toStdString();
}

void connection_queue::add(const std::shared_ptr<entry>& turn) {
  host_queue& q = hosts[turn->host];
  turn->waiting = true;
  q.queue.push_back(turn);
  ++q.live;
  send_waiting(turn->host);
}

bool connection_queue::withdraw(entry& turn) {
  if (!turn.waiting) return false;
  turn.waiting = false;
  auto found = hosts.find(turn.host);
  if (found == hosts.end()) return true;
  host_queue& q = found->second;
  if (q.live > 0) --q.live;
  // A Cancel All withdraws every waiting entry: the dead ones go at once
  // rather than one by one as the queue reaches them.
  if (q.live == 0) q.queue.clear();
  if (q.live == 0 && q.sent == 0) hosts.erase(found);
  return true;
}

void connection_queue::send_waiting(const std::string& host) {
  for (;;) {
    // Looked up anew each time: a send may add requests of other hosts.
    auto found = hosts.find(host);
    if (found == hosts.end()) return;
    host_queue& q = found->second;
    while (!q.queue.empty() && !q.queue.front()->waiting) q.queue.pop_front();
    if (q.queue.empty()) {
      if (q.sent == 0) hosts.erase(found);
      return;
    }
    if (q.sent >= connections_per_host) return;
    const std::shared_ptr<entry> next = std::move(q.queue.front());
    q.queue.pop_front();
    next->waiting = false;
    --q.live;
    ++q.sent;
    const std::function<bool()> send = std::move(next->send);
    if (!send || !send()) {
      // Ended without a request: its connection is free again.
      auto again = hosts.find(host);
      if (again != hosts.end() && again->second.sent > 0) --again->second.sent;
    }
  }
}

void connection_queue::release(const std::string& host) {
  auto found = hosts.find(host);
  if (found == hosts.end()) return;
  if (found->second.sent > 0) --found->second.sent;
  send_waiting(host);
}

void connection_queue::hold_connection(QNetworkReply* reply, const std::string& host, QObject* context) {
  auto given_back = std::make_shared<bool>(false);
  const auto give_back = [this, host, given_back] {
    if (*given_back) return;
    *given_back = true;
    release(host);
  };
  QObject::connect(reply, &QNetworkReply::finished, context, give_back);
  // A reply whose token went before it finished is deleted without a
  // finish; its connection is free all the same.
  QObject::connect(reply, &QObject::destroyed, context, give_back);
}

std::size_t connection_queue::sent(const std::string& host) const {
  auto found = hosts.find(host);
  return found == hosts.end() ? 0 : found->second.sent;
}

std::size_t connection_queue::waiting(const std::string& host) const {
  auto found = hosts.find(host);
  return found == hosts.end() ? 0 : found->second.live;
}

}  // namespace ov
