#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QNetworkReply;
class QObject;
class QUrl;

namespace ov {

// The requests of one network access manager, each handed to Qt only when
// a connection to its host is free. Qt opens a few connections to a host
// and keeps whatever else it is given waiting inside, with the stall timer
// of each already running, so that the tail of a burst of thousands of
// requests would fail for its wait alone. Here a request waits without a
// timer, in the order it came, and its stall time starts when it is sent.
// UI thread only.
class connection_queue {
 public:
  // What Qt opens to one host (HTTP/1.1, without pipelining).
  static constexpr std::size_t connections_per_host = 6;

  struct entry {
    // Scheme, host and port: the requests that share Qt's connections.
    std::string host;
    // Hands the request to Qt: true when it then holds a connection until
    // its reply ends (hold_connection); false when it ended without one.
    std::function<bool()> send;
    bool waiting = false;
  };

  // The key of the requests that share connections to the URL's host.
  static std::string host_of(const QUrl& url);

  // Sends at once while the host has a free connection; otherwise the entry
  // waits behind those that came before it.
  void add(const std::shared_ptr<entry>& turn);
  // Takes a waiting entry out, unsent; false when it is not waiting (sent,
  // or taken out already).
  bool withdraw(entry& turn);
  // The reply of a request sent for `host` gives its connection back, once,
  // when it finishes or is deleted unfinished, whichever comes first; then
  // the next one waiting goes. `context` is the receiver that owns this
  // queue: once it has gone nothing is given back.
  void hold_connection(QNetworkReply* reply, const std::string& host, QObject* context);

  // How many of the host's requests are with Qt, and how many wait.
  std::size_t sent(const std::string& host) const;
  std::size_t waiting(const std::string& host) const;

 private:
  struct host_queue {
    std::size_t sent = 0;
    // Waiting entries that were not withdrawn; the deque also holds the
    // withdrawn ones until they reach its front.
    std::size_t live = 0;
    std::deque<std::shared_ptr<entry>> queue;
  };

  void release(const std::string& host);
  // Sends from the front of the host's queue while connections are free.
  void send_waiting(const std::string& host);

  std::unordered_map<std::string, host_queue> hosts;
};

}  // namespace ov
